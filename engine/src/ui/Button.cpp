/*
 * Selecting goes through the current event system, if any; a press emits only while active,
 * enabled and interactable.
 */
#include "engine/ui/Button.h"

#include "engine/SceneObject.h"
#include "engine/ui/EventSystem.h"

namespace engine::ui {

void Selectable::Select() {
  if (auto system = EventSystem::current()) system->SetSelectedGameObject(&Owner());
}

void Button::Press() {
  if (IsActiveAndEnabled() && interactable) clicked_.Emit();
}

}  // namespace engine::ui
