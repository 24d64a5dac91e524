/*
 * Builds a sprite and passes its ownership to the current asset store.
 */
#include "engine/Sprite.h"

#include "AssetStore.h"

namespace engine {

Ref<Sprite> Sprite::Create(std::string name, Rect rect, Vector2 pivot, float pixelsPerUnit) {
  return CurrentAssets().Adopt(std::make_unique<Sprite>(std::move(name), rect, pivot, pixelsPerUnit));
}

}  // namespace engine
