// The component that draws a sprite on its object, tinted, in a sorting layer and order.
#pragma once

#include <string>

#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Sprite.h"

namespace engine {

/// Draws `sprite` at its object's transform; later sorting layers and higher orders draw on top.
class TESSERA_ENGINE_API SpriteRenderer final : public ComponentOf<SpriteRenderer> {
 public:
  /// The sprite drawn; none draws nothing.
  Ref<Sprite> sprite;
  /// Tint multiplied into the sprite; its alpha is the opacity.
  Color color = Color::White();
  /// Drawing order within the sorting layer.
  int sortingOrder = 0;

  /// The sorting layer's name ("Default" unless set).
  const std::string& SortingLayerName() const noexcept { return sortingLayerName_; }
  /// Moves the renderer to the named sorting layer; an unknown name logs a warning and keeps the layer.
  void SetSortingLayerName(std::string name);
  /// The sorting layer's id.
  int SortingLayerID() const;

 private:
  std::string sortingLayerName_ = "Default";
};

}  // namespace engine
