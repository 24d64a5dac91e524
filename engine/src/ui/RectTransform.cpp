/*
 * Places a rectangle by anchors, which are fractions of the parent's rectangle, plus offsets from
 * those anchor points. Size and anchored position are derived from the offsets, and their setters
 * change nothing but the offsets. CanvasRect climbs through the parents to a root canvas and
 * computes the result afresh on each call, so a parent's change shows at once, at the cost of one
 * step per level.
 */
#include "engine/ui/RectTransform.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/ui/Canvas.h"

namespace engine::ui {

// Splits the growth around the pivot so that the pivot point stays put: with pivot 0.5, growing by
// 10 moves the low edge by -5 and the high edge by +5.
void RectTransform::SetSizeDelta(Vector2 value) {
  const Vector2 grow = value - SizeDelta();
  offsetMin -= Vector2::Scale(grow, pivot);
  offsetMax += Vector2::Scale(grow, Vector2::One() - pivot);
}

Vector2 RectTransform::AnchoredPosition() const { return offsetMin + Vector2::Scale(SizeDelta(), pivot); }

void RectTransform::SetAnchoredPosition(Vector2 value) {
  const Vector2 move = value - AnchoredPosition();
  offsetMin += move;
  offsetMax += move;
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
  const RectTransform* parent = ParentRect();
  const Vector2 parentSize = parent != nullptr ? parent->CanvasRect().size() : Vector2::Zero();
  Vector2 delta = SizeDelta();
  if (axis == Axis::Horizontal) {
    // The anchors already span part of the parent, and the delta supplies the rest: for size 500
    // in a parent 800 wide with anchors 0.25 and 0.75, it is 500 - 400 = 100.
    delta.x = size - parentSize.x * (anchorMax.x - anchorMin.x);
  } else {
    delta.y = size - parentSize.y * (anchorMax.y - anchorMin.y);
  }
  SetSizeDelta(delta);
}

void RectTransform::Set(Vector2 newAnchorMin, Vector2 newAnchorMax, Vector2 newOffsetMin, Vector2 newOffsetMax) {
  anchorMin = newAnchorMin;
  anchorMax = newAnchorMax;
  offsetMin = newOffsetMin;
  offsetMax = newOffsetMax;
}

// The same size as CanvasRect, but in coordinates whose origin is the pivot.
Rect RectTransform::rect() const {
  const Rect placed = CanvasRect();
  return {-pivot.x * placed.width, -pivot.y * placed.height, placed.width, placed.height};
}

RectTransform* RectTransform::ParentRect() const {
  const Transform* parent = Owner().GetTransform().Parent();
  return parent != nullptr ? parent->Owner().GetComponent<RectTransform>().Get() : nullptr;
}

Canvas* RectTransform::RootCanvas() const {
  Canvas* root = nullptr;
  // Climbs to the top without stopping at the first match, so the outermost canvas wins over
  // nested ones.
  for (const Transform* at = &Owner().GetTransform(); at != nullptr; at = at->Parent())
    if (auto canvas = at->Owner().GetComponent<Canvas>()) root = canvas.Get();
  return root;
}

Rect RectTransform::CanvasRect() const {
  // A root canvas covers the screen whatever its anchors say.
  if (auto canvas = Owner().GetComponent<Canvas>(); canvas && canvas->IsRootCanvas()) {
    const Vector2 size = canvas->Size();
    return {0.0f, 0.0f, size.x, size.y};
  }
  const RectTransform* parent = ParentRect();
  return CanvasRectIn(parent != nullptr ? parent->CanvasRect() : Rect());
}

Rect RectTransform::CanvasRectIn(const Rect& outer) const {
  // For an outer rectangle at x 100 and 400 wide, an anchorMin.x of 0.5 and an offsetMin.x of 10
  // put the left edge at 100 + 200 + 10 = 310.
  const Vector2 low = outer.position() + Vector2::Scale(anchorMin, outer.size()) + offsetMin;
  const Vector2 high = outer.position() + Vector2::Scale(anchorMax, outer.size()) + offsetMax;
  return Rect::MinMaxRect(low.x, low.y, high.x, high.y);
}

SceneObject& CreateUIObject(std::string name, SceneObject& parent) {
  SceneObject& object = parent.CreateChild(std::move(name));
  object.GetTransform().SetLocalScale(Vector3::One());
  object.AddComponent<RectTransform>();
  return object;
}

}  // namespace engine::ui
