// Things the renderer draws on a canvas: the base with colour and hit-test flag, images and raw images.
#pragma once

#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Rect.h"
#include "engine/Sprite.h"
#include "engine/Texture.h"

namespace engine::ui {

class Canvas;
class RectTransform;

/// A drawable, hit-testable piece of UI; adds a rectangle to its object when there is none.
class TESSERA_ENGINE_API Graphic : public Component {
 public:
  /// Tint or text colour: white, except a Text's, which starts grey (50, 50, 50) as the toolkit's does.
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  /// Whether pointer hits land on it.
  bool raycastTarget = true;

  void Awake() override;
  /// The object's rectangle.
  RectTransform& GetRectTransform() const;
  /// The root canvas it draws on, or none.
  Canvas* GetCanvas() const;
};

/// A coloured rectangle, optionally showing a sprite of a texture.
class TESSERA_ENGINE_API Image final : public ComponentOf<Image, Graphic> {
 public:
  Ref<Sprite> sprite;
  Ref<Texture2D> texture;
};

/// A texture drawn as it is, through a rectangle of its UV space.
class TESSERA_ENGINE_API RawImage final : public ComponentOf<RawImage, Graphic> {
 public:
  Ref<Texture2D> texture;
  /// The part of the texture shown, in UV units.
  Rect uvRect{0.0f, 0.0f, 1.0f, 1.0f};
};

}  // namespace engine::ui
