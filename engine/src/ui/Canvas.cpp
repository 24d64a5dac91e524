/*
 * Converts screen pixels to canvas units, lists the active root canvases in sorting order and
 * finds the graphics under a screen point. A raycast divides the point by the canvas scale, walks
 * the hierarchy from the canvas object collecting hits, then reverses them. The canvas list is
 * gathered afresh on each call, so no state is cached here.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <typeinfo>

#include "ObjectStore.h"
#include "engine/App.h"
#include "engine/FindObjects.h"
#include "engine/SceneObject.h"
#include "engine/ui/ContentSizeFitter.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"

namespace engine::ui {

void Canvas::Awake() {
  if (!Owner().GetComponent<RectTransform>()) Owner().AddComponent<RectTransform>();
}

float Canvas::ScaleFactor() const {
  const auto scaler = Owner().GetComponent<CanvasScaler>();
  // A missing scaler, or a scale of zero or less, counts as 1, so callers can divide by the
  // result.
  return scaler && scaler->scaleFactor > 0.0f ? scaler->scaleFactor : 1.0f;
}

Vector2 Canvas::Size() const {
  const float scale = ScaleFactor();
  // At scale 2, a 1920 by 1080 screen measures 960 by 540 canvas units.
  return {static_cast<float>(Screen::Width()) / scale, static_cast<float>(Screen::Height()) / scale};
}

bool Canvas::IsRootCanvas() const {
  // Starts at the parent, since starting at the owner would find this canvas itself.
  for (const Transform* at = Owner().GetTransform().Parent(); at != nullptr; at = at->Parent())
    if (at->Owner().GetComponent<Canvas>()) return false;
  return true;
}

std::vector<Ref<Canvas>> Canvas::ActiveRootCanvases() {
  std::vector<Ref<Canvas>> canvases;
  // Every frame looks at every object here, most of them no canvas: Canvas is final, so its exact
  // type is the test, and a cheaper one than a cast.
  for (const SceneObject& object : CurrentObjects().SceneObjects()) {
    if (!object.ActiveInHierarchy()) continue;
    for (const auto& component : object.Components()) {
      const Component& candidate = *component;
      if (typeid(candidate) != typeid(Canvas)) continue;
      auto& canvas = static_cast<Canvas&>(*component);
      if (canvas.IsAlive() && canvas.IsEnabled() && canvas.IsRootCanvas()) canvases.emplace_back(canvas);
    }
  }
  // Stable, so canvases with equal sortingOrder keep the order in which the scan met them.
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Ref<Canvas>& a, const Ref<Canvas>& b) { return a->sortingOrder < b->sortingOrder; });
  return canvases;
}

void Canvas::ForceUpdateCanvases() {
  for (const auto& object : AllSceneObjects())
    if (object->ActiveInHierarchy())
      for (const auto& fitter : object->GetComponents<ContentSizeFitter>())
        if (fitter->IsEnabled()) fitter->SetLayout();
}

namespace {

/// Collects the hit graphics below `object` in drawing order; `inside` is false once a mask above
/// excludes the point.
void CollectHits(const SceneObject& object, Vector2 point, bool inside, std::vector<Ref<Graphic>>& hits) {
  if (!object.ActiveInHierarchy()) return;
  const auto rect = object.GetComponent<RectTransform>();
  const bool contains = rect && rect->CanvasRect().Contains(point);
  if (inside && contains)
    for (const auto& graphic : object.GetComponents<Graphic>())
      if (graphic->IsEnabled() && graphic->raycastTarget) hits.push_back(graphic);
  // Without an enabled mask, children outside their parent's rectangle can still be hit. Once a
  // mask makes this false, it stays false for everything deeper.
  if (auto mask = object.GetComponent<Mask>(); mask && mask->IsEnabled()) inside = inside && contains;
  for (const Transform* child : object.GetTransform().Children()) CollectHits(child->Owner(), point, inside, hits);
}

}  // namespace

std::vector<Ref<Graphic>> GraphicRaycaster::Raycast(Vector2 screenPosition) const {
  std::vector<Ref<Graphic>> hits;
  const auto canvas = Owner().GetComponent<Canvas>();
  if (!canvas || !IsActiveAndEnabled()) return hits;
  CollectHits(Owner(), screenPosition / canvas->ScaleFactor(), true, hits);
  // The last graphic drawn lies on top, so callers find the topmost hit at the front.
  std::reverse(hits.begin(), hits.end());
  return hits;
}

}  // namespace engine::ui
