/*
 * Scrolls by moving the content's anchored position within the rectangle of the object that holds
 * this component. No scroll position is stored: each call works it out from where both rectangles
 * are now. Vertically it is the share of the hidden height that lies below the area, so 0 shows
 * the bottom of the content and 1 the top.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>

#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine::ui {

namespace {
/// How far the content reaches past the area above and below: (below, above), each at least 0.
std::pair<float, float> Overhang(const RectTransform& area, const RectTransform& content) {
  const Rect outer = area.CanvasRect();
  const Rect inner = content.CanvasRect();
  return {outer.yMin() - inner.yMin(), inner.yMax() - outer.yMax()};
}
}  // namespace

float ScrollRect::VerticalNormalizedPosition() const {
  const auto area = Owner().GetComponent<RectTransform>();
  if (!content || !area) return 0.0f;
  const float travel = content->CanvasRect().height - area->CanvasRect().height;
  // Content that fits has nothing to scroll, and returning here also avoids dividing by zero.
  if (travel <= 0.0f) return 0.0f;
  return std::clamp(Overhang(*area, *content).first / travel, 0.0f, 1.0f);
}

void ScrollRect::SetVerticalNormalizedPosition(float value) {
  const auto area = Owner().GetComponent<RectTransform>();
  if (!content || !area) return;
  const float travel = std::max(0.0f, content->CanvasRect().height - area->CanvasRect().height);
  const float below = Overhang(*area, *content).first;
  const float wanted = travel * std::clamp(value, 0.0f, 1.0f);
  // With 30 hidden below, a travel of 100 and a value of 0.5, 50 should be hidden, so the content
  // moves by 30 - 50 = -20, which is down.
  content->SetAnchoredPosition(content->AnchoredPosition() + Vector2(0.0f, below - wanted));
}

void ScrollRect::Scroll(Vector2 delta) {
  const auto area = Owner().GetComponent<RectTransform>();
  if (!content || !area) return;
  if (vertical) {
    const float travel = std::max(0.0f, content->CanvasRect().height - area->CanvasRect().height);
    // Content that fits vertically is left where it is.
    if (travel > 0.0f) {
      // Dragging up shows what lies below: the part of the content below the area shrinks.
      const float below = std::clamp(Overhang(*area, *content).first - delta.y, 0.0f, travel);
      SetVerticalNormalizedPosition(below / travel);
    }
  }
  if (horizontal) {
    const Rect outer = area->CanvasRect();
    const Rect inner = content->CanvasRect();
    const float travel = std::max(0.0f, inner.width - outer.width);
    // The hidden part on the left, kept within the travel: with 40 hidden, a drag of 60 to the
    // right stops at 0 and moves the content by 40. Narrower content has no travel, so its left
    // edge is aligned with the area's.
    const float left = std::clamp(outer.xMin() - inner.xMin() - delta.x, 0.0f, travel);
    content->SetAnchoredPosition(content->AnchoredPosition() + Vector2(outer.xMin() - inner.xMin() - left, 0.0f));
  }
}

}  // namespace engine::ui
