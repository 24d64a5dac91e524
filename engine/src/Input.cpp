#include "engine/Input.h"

#include <bitset>

namespace engine {
namespace {

constexpr std::size_t kKeys = static_cast<std::size_t>(KeyCode::Count);

struct KeyState {
  std::bitset<kKeys> held, down, up;
};

KeyState& Keys() {
  static KeyState keys;
  return keys;
}

std::size_t Index(KeyCode key) { return static_cast<std::size_t>(key); }
bool Valid(KeyCode key) { return key != KeyCode::None && Index(key) < kKeys; }

}  // namespace

bool Input::GetKey(KeyCode key) { return Valid(key) && Keys().held.test(Index(key)); }
bool Input::GetKeyDown(KeyCode key) { return Valid(key) && Keys().down.test(Index(key)); }
bool Input::GetKeyUp(KeyCode key) { return Valid(key) && Keys().up.test(Index(key)); }

void Input::PressKey(KeyCode key) {
  if (!Valid(key) || Keys().held.test(Index(key))) return;
  Keys().held.set(Index(key));
  Keys().down.set(Index(key));
}

void Input::ReleaseKey(KeyCode key) {
  if (!Valid(key) || !Keys().held.test(Index(key))) return;
  Keys().held.reset(Index(key));
  Keys().up.set(Index(key));
}

void Input::Reset() { Keys() = {}; }

void Input::EndFrame() {
  Keys().down.reset();
  Keys().up.reset();
}

}  // namespace engine
