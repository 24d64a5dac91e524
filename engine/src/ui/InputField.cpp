#include "engine/ui/InputField.h"

#include "engine/Input.h"
#include "engine/ui/Text.h"

namespace engine::ui {

void InputField::SetText(std::string text) {
  text_ = std::move(text);
  if (textComponent) textComponent->SetText(text_);
}

void InputField::ActivateInputField() {
  if (IsActiveAndEnabled() && interactable) focused_ = true;
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  focused_ = false;
  // A copy: a handler may change the text (the console empties its line).
  const std::string ended = text_;
  endEdit_.Emit(ended);
}

void InputField::ProcessEvent() {
  if (!focused_) return;
  std::string text = text_;
  text += Input::InputString();
  if (Input::GetKeyDown(KeyCode::Backspace) && !text.empty()) {
    // Drops one UTF-8 character: its continuation bytes, then its lead byte.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
  }
  // Line feeds do not belong in a single line; return ends the edit instead.
  std::erase(text, '\n');
  std::erase(text, '\r');
  if (text != text_) SetText(std::move(text));
  if (Input::GetButtonDown("Submit") || Input::GetButtonDown("Cancel")) DeactivateInputField();
}

}  // namespace engine::ui
