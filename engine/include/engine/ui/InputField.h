// Single-line text entry: while it has focus, typed text goes into it; return, or losing focus,
// ends the edit.
#pragma once

#include <string>

#include "engine/Export.h"
#include "engine/Signal.h"
#include "engine/ui/Button.h"

namespace engine::ui {

class Text;

/// An editable line shown through a text component.
class TESSERA_ENGINE_API InputField final : public ComponentOf<InputField, Selectable> {
 public:
  InputField() = default;
  /// Copies the settings; end-of-edit handlers stay with the original.
  InputField(const InputField& other)
      : ComponentOf<InputField, Selectable>(other), textComponent(other.textComponent), text_(other.text_) {}

  /// Shows the text.
  Ref<Text> textComponent;

  const std::string& GetText() const noexcept { return text_; }
  /// Replaces the text (and what the text component shows).
  void SetText(std::string text);
  /// Whether it has keyboard focus.
  bool isFocused() const noexcept { return focused_; }
  /// Gives it keyboard focus.
  void ActivateInputField();
  /// Takes the focus away; ends the edit when it had focus.
  void DeactivateInputField();
  /// Called with the text whenever an edit ends.
  Sink<const std::string&> onEndEdit() { return endEdit_.GetSink(); }
  /// Takes this frame's typed text and editing keys; the input module calls it while focused.
  void ProcessEvent();

  void OnDisable() override { DeactivateInputField(); }

 private:
  std::string text_;
  bool focused_ = false;
  Signal<const std::string&> endEdit_;
};

}  // namespace engine::ui
