/*
 * Makes sure on waking that a graphic's object has a RectTransform, which GetRectTransform and
 * GetCanvas then dereference without a check.
 */
#include "engine/ui/Graphic.h"

#include "engine/SceneObject.h"
#include "engine/ui/RectTransform.h"

namespace engine::ui {

void Graphic::Awake() {
  if (!Owner().GetComponent<RectTransform>()) Owner().AddComponent<RectTransform>();
}

RectTransform& Graphic::GetRectTransform() const { return *Owner().GetComponent<RectTransform>(); }

Canvas* Graphic::GetCanvas() const { return GetRectTransform().RootCanvas(); }

}  // namespace engine::ui
