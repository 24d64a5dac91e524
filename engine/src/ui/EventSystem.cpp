#include "engine/ui/EventSystem.h"

#include <algorithm>
#include <utility>

#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"

namespace engine::ui {

namespace {

/// Live event systems, the one enabled last at the back.
std::vector<Ref<EventSystem>>& Systems() {
  static std::vector<Ref<EventSystem>> systems;
  return systems;
}

// Starts at the object itself and climbs, so a hit on a label inside a button finds the button. A
// disabled component is passed over and the search goes on above it.
template <class T>
Ref<T> InParents(SceneObject& object) {
  for (Transform* at = &object.GetTransform(); at != nullptr; at = at->Parent())
    if (auto found = at->Owner().GetComponent<T>(); found && found->IsActiveAndEnabled()) return found;
  return {};
}

/// A selection whose event system went while no other lived (its scene was unloaded): the next
/// event system enabled takes it over.
Ref<SceneObject>& LeftSelection() {
  static Ref<SceneObject> left;
  return left;
}

/// Ends the focus of a selection that nobody takes over.
void Drop(const Ref<SceneObject>& selection) {
  if (selection)
    if (auto field = selection->GetComponent<InputField>()) field->DeactivateInputField();
}

// The mouse's key in presses_, which it shares with the finger ids.
constexpr int kMousePointer = -1;

/// Moves a scroll area by a distance in screen pixels.
void ScrollBy(ScrollRect& scroll, Vector2 delta) {
  const Canvas* canvas = scroll.Owner().GetComponent<RectTransform>()->RootCanvas();
  scroll.Scroll(delta / (canvas != nullptr ? canvas->ScaleFactor() : 1.0f));
}

}  // namespace

Ref<EventSystem> EventSystem::current() {
  auto& systems = Systems();
  // Dead references go first, so back() yields a live system, or the result is an empty reference.
  std::erase_if(systems, [](const Ref<EventSystem>& system) { return !system; });
  return systems.empty() ? Ref<EventSystem>() : systems.back();
}

void EventSystem::OnEnable() {
  auto& systems = Systems();
  std::erase_if(systems, [this](const Ref<EventSystem>& system) { return !system || system.Get() == this; });
  systems.emplace_back(this);
  Ref<SceneObject> left = std::exchange(LeftSelection(), {});
  if (!selected_) {
    selected_ = left;
  } else if (left != selected_) {
    Drop(left);
  }
}

void EventSystem::OnDestroy() {
  std::erase_if(Systems(), [this](const Ref<EventSystem>& system) { return !system || system.Get() == this; });
  // The selection is the user's, not this object's: an input field kept across a scene load keeps
  // its focus only if some event system goes on sending it the keys. Another live system takes it
  // over, or else the next one enabled (the new scene's); one that has a selection of its own
  // ends it.
  const Ref<SceneObject> selection = std::exchange(selected_, {});
  if (!selection) return;
  if (auto next = current()) {
    if (!next->selected_) {
      next->selected_ = selection;
    } else if (next->selected_ != selection) {
      Drop(selection);
    }
    return;
  }
  Drop(std::exchange(LeftSelection(), selection));
}

void EventSystem::SetSelectedGameObject(SceneObject* object) {
  if (selected_.Get() == object) return;
  const Ref<SceneObject> previous = selected_;
  // The new selection is stored before the old field is deactivated, because that runs end-edit
  // handlers, which then already see the new state.
  selected_ = Ref<SceneObject>(object);
  if (previous)
    if (auto field = previous->GetComponent<InputField>()) field->DeactivateInputField();
}

std::vector<Ref<Graphic>> EventSystem::RaycastAll(Vector2 screenPosition) {
  std::vector<Ref<Graphic>> hits;
  auto canvases = Canvas::ActiveRootCanvases();
  // The topmost canvas first.
  for (auto canvas = canvases.rbegin(); canvas != canvases.rend(); ++canvas)
    if (auto raycaster = (*canvas)->Owner().GetComponent<GraphicRaycaster>()) {
      auto found = raycaster->Raycast(screenPosition);
      hits.insert(hits.end(), found.begin(), found.end());
    }
  return hits;
}

void EventSystem::Update() {
  if (auto module = Owner().GetComponent<StandaloneInputModule>(); module && module->IsEnabled())
    module->Process(*this);
}

void StandaloneInputModule::Process(EventSystem& system) {
  if (Input::TouchCount() > 0) {
    for (int i = 0; i < Input::TouchCount(); ++i) {
      const Touch touch = Input::GetTouch(i);
      switch (touch.phase) {
        case TouchPhase::Began: PointerDown(system, touch.fingerId, touch.position); break;
        case TouchPhase::Moved: PointerMove(touch.fingerId, touch.deltaPosition); break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
          // A tap that began and ended between two frames is pressed and released at once.
          if (!presses_.contains(touch.fingerId)) PointerDown(system, touch.fingerId, touch.position);
          PointerUp(touch.fingerId, touch.position);
          break;
        case TouchPhase::Stationary: break;
      }
    }
  } else {
    const Vector2 mouse = Input::MousePosition();
    if (Input::GetMouseButtonDown(0)) PointerDown(system, kMousePointer, mouse);
    if (Input::GetMouseButtonUp(0)) PointerUp(kMousePointer, mouse);
  }
  // The wheel moves the scroll area under the pointer as a drag would, without pressing anything,
  // so the selection and a focused line keep the keyboard.
  if (const Vector2 wheel = Input::MouseScrollDelta(); wheel != Vector2::Zero()) {
    const auto hits = EventSystem::RaycastAll(Input::MousePosition());
    if (!hits.empty())
      if (auto scroll = InParents<ScrollRect>(hits.front()->Owner())) ScrollBy(*scroll, wheel);
  }

  if (auto selected = system.currentSelectedGameObject())
    if (auto field = selected->GetComponent<InputField>(); field && field->isFocused()) field->ProcessEvent();
}

void StandaloneInputModule::PointerDown(EventSystem& system, int pointerId, Vector2 position) {
  const auto hits = EventSystem::RaycastAll(position);
  Press press;
  if (!hits.empty()) {
    press.target = InParents<Selectable>(hits.front()->Owner());
    press.scroll = InParents<ScrollRect>(hits.front()->Owner());
  }
  // A target that is not interactable is dropped, but press.scroll stays, so a drag that starts on
  // a disabled button still scrolls the list around it.
  if (press.target && !press.target->interactable) press.target.Reset();
  // Pressing anything else, or nothing, takes the selection (and the keyboard) away.
  system.SetSelectedGameObject(press.target ? &press.target->Owner() : nullptr);
  if (press.target)
    if (auto field = RefCast<InputField>(press.target)) field->ActivateInputField();
  presses_[pointerId] = press;
}

void StandaloneInputModule::PointerUp(int pointerId, Vector2 position) {
  const auto pressed = presses_.find(pointerId);
  if (pressed == presses_.end()) return;
  // Copied because erasing invalidates the iterator. The entry goes before any early return or
  // button handler, so a finished press cannot linger in the map.
  const Press press = pressed->second;
  presses_.erase(pressed);
  if (!press.target) return;
  const auto hits = EventSystem::RaycastAll(position);
  if (hits.empty()) return;
  // A click counts when the release resolves to the same Selectable as the press; sliding off
  // before letting go cancels it.
  if (InParents<Selectable>(hits.front()->Owner()) == press.target)
    if (auto button = RefCast<Button>(press.target)) button->Press();
}

void StandaloneInputModule::PointerMove(int pointerId, Vector2 delta) {
  const auto pressed = presses_.find(pointerId);
  if (pressed == presses_.end() || !pressed->second.scroll) return;
  ScrollBy(*pressed->second.scroll, delta);
}

}  // namespace engine::ui
