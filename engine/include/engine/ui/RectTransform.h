// Rectangles of the UI toolkit: each UI object places its rectangle inside its parent's by
// anchors (fractions of the parent's rectangle), offsets of its corners from those anchors, and a
// pivot (the fixed point when the size changes). Sizes and positions are canvas units.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Rect.h"
#include "engine/Vector.h"

namespace engine {
class SceneObject;
class Transform;
}  // namespace engine

namespace engine::ui {

class Canvas;

/// Which side of a rectangle a size refers to.
enum class Axis { Horizontal, Vertical };

/// The rectangle of a UI object.
class TESSERA_ENGINE_API RectTransform final : public ComponentOf<RectTransform> {
 public:
  /// Lower-left anchor, as a fraction of the parent's rectangle.
  Vector2 anchorMin{0.5f, 0.5f};
  /// Upper-right anchor.
  Vector2 anchorMax{0.5f, 0.5f};
  /// Lower-left corner relative to the lower-left anchor.
  Vector2 offsetMin{-50.0f, -50.0f};
  /// Upper-right corner relative to the upper-right anchor.
  Vector2 offsetMax{50.0f, 50.0f};
  /// The point that stays put when the size changes, as a fraction of the rectangle.
  Vector2 pivot{0.5f, 0.5f};

  /// How much larger the rectangle is than the distance between its anchors.
  Vector2 SizeDelta() const { return offsetMax - offsetMin; }
  /// Resizes around the pivot.
  void SetSizeDelta(Vector2 value);
  /// The pivot's position relative to the anchors' reference point.
  Vector2 AnchoredPosition() const;
  /// Moves the rectangle without resizing it.
  void SetAnchoredPosition(Vector2 value);
  /// Sets the size along one axis, keeping the anchors and the pivot.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  /// Anchors and offsets at once: the common "stretch" and "fixed" layouts in one call.
  void Set(Vector2 newAnchorMin, Vector2 newAnchorMax, Vector2 newOffsetMin, Vector2 newOffsetMax);

  /// The rectangle relative to its own pivot.
  Rect rect() const;
  /// The rectangle in the units of its root canvas, from that canvas's lower-left corner.
  Rect CanvasRect() const;
  /// CanvasRect below the root canvas, given the parent's CanvasRect (an empty rectangle when the
  /// parent has no rectangle): for walks down a tree, which know it already.
  Rect CanvasRectIn(const Rect& outer) const;
  /// The parent's rectangle component, or none at the root of a UI tree.
  RectTransform* ParentRect() const;
  /// The outermost canvas above (or on) this object, or none.
  Canvas* RootCanvas() const;
};

/// A new UI object (with a rectangle) below `parent`, at unit scale.
TESSERA_ENGINE_API SceneObject& CreateUIObject(std::string name, SceneObject& parent);

}  // namespace engine::ui
