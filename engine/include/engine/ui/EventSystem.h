// The event system: routes pointer presses to the topmost control under them and keys to the
// focused input field, through its input module.
#pragma once

#include <map>
#include <vector>

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Vector.h"

namespace engine {
class SceneObject;
}

namespace engine::ui {

class Graphic;
class ScrollRect;
class Selectable;

/// Owns the selection and runs its object's input module once per frame.
class TESSERA_ENGINE_API EventSystem final : public ComponentOf<EventSystem> {
 public:
  /// The event system enabled last that still lives, or none.
  static Ref<EventSystem> current();

  /// The selected object, or none.
  Ref<SceneObject> currentSelectedGameObject() const { return selected_; }
  /// Selects an object (or nothing); a deselected input field loses its focus.
  void SetSelectedGameObject(SceneObject* object);
  /// The graphics under a screen point across all canvases, topmost first.
  static std::vector<Ref<Graphic>> RaycastAll(Vector2 screenPosition);

  void OnEnable() override;
  void OnDestroy() override;
  void Update() override;

 private:
  Ref<SceneObject> selected_;
};

/// Turns touches, the left mouse button and keys into presses, clicks, drags and edits.
class TESSERA_ENGINE_API StandaloneInputModule final : public ComponentOf<StandaloneInputModule> {
 public:
  StandaloneInputModule() = default;
  /// Copies the settings; pointers in progress stay with the original.
  StandaloneInputModule(const StandaloneInputModule& other)
      : ComponentOf<StandaloneInputModule>(other), forceModuleActive(other.forceModuleActive) {}

  /// Processes input even when the platform reports no pointer device.
  bool forceModuleActive = false;

  /// One frame of input for `system`.
  void Process(EventSystem& system);

 private:
  struct Press {
    Ref<Selectable> target;
    Ref<ScrollRect> scroll;
  };
  void PointerDown(EventSystem& system, int pointerId, Vector2 position);
  void PointerUp(int pointerId, Vector2 position);
  void PointerMove(int pointerId, Vector2 delta);
  std::map<int, Press> presses_;
};

}  // namespace engine::ui
