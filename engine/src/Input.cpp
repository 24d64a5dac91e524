/*
 * Keeps the state of keys, touches, mouse and typed text in two function-local statics and answers
 * queries from it. The feeding calls (press, release, begin, move, scroll, type) change that state
 * as events come in, and the getters only read it. Held state lasts until a release, whereas down
 * and up marks, touch deltas, scroll and text build up over one frame. EndFrame clears those, so
 * it has to run after the frame's readers and before the next frame's events.
 */
#include "engine/Input.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <vector>

#include "engine/Errors.h"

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

constexpr int kMouseButtons = 3;

struct PointerState {
  std::vector<Touch> touches;
  Vector2 mouse;
  Vector2 scroll;
  std::array<bool, kMouseButtons> mouseHeld{}, mouseDown{}, mouseUp{};
  std::string typed;
};

PointerState& Pointers() {
  static PointerState pointers;
  return pointers;
}

// The pointer goes into the vector, so it is good only until a touch is added or erased.
Touch* FindTouch(int fingerId) {
  auto& touches = Pointers().touches;
  auto found = std::find_if(touches.begin(), touches.end(), [&](const Touch& t) { return t.fingerId == fingerId; });
  return found == touches.end() ? nullptr : &*found;
}

bool ValidMouse(int button) { return button >= 0 && button < kMouseButtons; }

// An unknown name maps to None, which Valid rejects, so button queries for it answer false.
KeyCode ButtonKey(std::string_view name) {
  if (name == "Submit") return KeyCode::Return;
  if (name == "Cancel") return KeyCode::Escape;
  return KeyCode::None;
}

std::size_t Index(KeyCode key) { return static_cast<std::size_t>(key); }
// The cast to unsigned turns a negative value into a huge one, so the single upper bound rejects
// both ends.
bool Valid(KeyCode key) { return key != KeyCode::None && Index(key) < kKeys; }

}  // namespace

bool Input::GetKey(KeyCode key) { return Valid(key) && Keys().held.test(Index(key)); }
bool Input::GetKeyDown(KeyCode key) { return Valid(key) && Keys().down.test(Index(key)); }
bool Input::GetKeyUp(KeyCode key) { return Valid(key) && Keys().up.test(Index(key)); }

// A repeated press of a held key is ignored, so a key kept down does not report down again in
// later frames. A press and release within one frame leave both down and up set, with held clear.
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

bool Input::GetButtonDown(std::string_view buttonName) { return GetKeyDown(ButtonKey(buttonName)); }
bool Input::GetButtonUp(std::string_view buttonName) { return GetKeyUp(ButtonKey(buttonName)); }

int Input::TouchCount() { return static_cast<int>(Pointers().touches.size()); }

Touch Input::GetTouch(int index) {
  const auto& touches = Pointers().touches;
  if (index < 0 || index >= static_cast<int>(touches.size())) throw IndexOutOfRangeError();
  return touches[static_cast<std::size_t>(index)];
}

void Input::BeginTouch(int fingerId, Vector2 position) {
  if (FindTouch(fingerId) != nullptr) {
    MoveTouch(fingerId, position);
    return;
  }
  Pointers().touches.push_back({fingerId, position, Vector2::Zero(), TouchPhase::Began});
}

void Input::MoveTouch(int fingerId, Vector2 position) {
  Touch* touch = FindTouch(fingerId);
  if (touch == nullptr || touch->phase == TouchPhase::Ended || touch->phase == TouchPhase::Canceled) return;
  // Deltas add up: moves from x 10 to 14 and then to 20 in one frame give 4 + 6 = 10.
  touch->deltaPosition += position - touch->position;
  touch->position = position;
  // A touch that moves in its first frame keeps Began, so readers still see it start.
  if (touch->phase != TouchPhase::Began) touch->phase = TouchPhase::Moved;
}

void Input::EndTouch(int fingerId) {
  // The entry stays in the list so that readers can see the Ended phase until EndFrame erases it.
  if (Touch* touch = FindTouch(fingerId)) touch->phase = TouchPhase::Ended;
}

Vector2 Input::MousePosition() { return Pointers().mouse; }
void Input::SetMousePosition(Vector2 position) { Pointers().mouse = position; }

bool Input::GetMouseButton(int button) {
  return ValidMouse(button) && Pointers().mouseHeld[static_cast<std::size_t>(button)];
}
bool Input::GetMouseButtonDown(int button) {
  return ValidMouse(button) && Pointers().mouseDown[static_cast<std::size_t>(button)];
}
bool Input::GetMouseButtonUp(int button) {
  return ValidMouse(button) && Pointers().mouseUp[static_cast<std::size_t>(button)];
}

void Input::PressMouseButton(int button) {
  // GetMouseButton also answers false for a button out of range, so the separate range check is
  // what keeps the array writes below in bounds.
  if (!ValidMouse(button) || GetMouseButton(button)) return;
  Pointers().mouseHeld[static_cast<std::size_t>(button)] = true;
  Pointers().mouseDown[static_cast<std::size_t>(button)] = true;
}

void Input::ReleaseMouseButton(int button) {
  if (!GetMouseButton(button)) return;
  Pointers().mouseHeld[static_cast<std::size_t>(button)] = false;
  Pointers().mouseUp[static_cast<std::size_t>(button)] = true;
}

Vector2 Input::MouseScrollDelta() { return Pointers().scroll; }
void Input::ScrollMouse(Vector2 delta) { Pointers().scroll = Pointers().scroll + delta; }

const std::string& Input::InputString() { return Pointers().typed; }
void Input::TypeText(std::string_view text) { Pointers().typed.append(text); }

void Input::Reset() {
  Keys() = {};
  Pointers() = {};
}

void Input::EndFrame() {
  Keys().down.reset();
  Keys().up.reset();
  auto& pointers = Pointers();
  // Finished touches go before the loop below, which sets every remaining phase to Stationary and
  // would otherwise bring them back as live ones.
  std::erase_if(pointers.touches,
                [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (auto& touch : pointers.touches) {
    touch.phase = TouchPhase::Stationary;
    touch.deltaPosition = Vector2::Zero();
  }
  pointers.mouseDown.fill(false);
  pointers.mouseUp.fill(false);
  pointers.scroll = Vector2::Zero();
  pointers.typed.clear();
}

}  // namespace engine
