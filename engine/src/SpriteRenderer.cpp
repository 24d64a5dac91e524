/*
 * Checks a sorting layer name before storing it: unknown names log a warning and keep the old one,
 * and IDs are looked up per call.
 */
#include "engine/SpriteRenderer.h"

#include "engine/Log.h"
#include "engine/SortingLayer.h"

namespace engine {

void SpriteRenderer::SetSortingLayerName(std::string name) {
  if (SortingLayer::NameToID(name) < 0) {
    Log::Warning("Sorting layer '" + name + "' does not exist.");
    return;
  }
  sortingLayerName_ = std::move(name);
}

int SpriteRenderer::SortingLayerID() const { return SortingLayer::NameToID(sortingLayerName_); }

}  // namespace engine
