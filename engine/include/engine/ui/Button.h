// Selectables (controls that take pointer presses and the selection) and buttons.
#pragma once

#include "engine/Component.h"
#include "engine/Export.h"
#include "engine/Signal.h"

namespace engine::ui {

/// A control that can be pressed or selected.
class TESSERA_ENGINE_API Selectable : public Component {
 public:
  /// Whether it reacts to pointers and keys.
  bool interactable = true;
  /// Makes it the current event system's selected object.
  void Select();
};

/// A control that reports clicks.
class TESSERA_ENGINE_API Button final : public ComponentOf<Button, Selectable> {
 public:
  Button() = default;
  /// Copies the settings; click handlers stay with the original.
  Button(const Button& other) : ComponentOf<Button, Selectable>(other) {}

  /// Called on every click.
  Sink<> onClick() { return clicked_.GetSink(); }
  /// Clicks the button, as a press and release over it does.
  void Press();

 private:
  Signal<> clicked_;
};

}  // namespace engine::ui
