// Keys, touches, the mouse and typed text, as the frame sees them. The host (or a test) injects
// events; a key pressed before a frame reads as "down" during that frame, a touch begun before it
// is in phase Began, and the frame loop clears the per-frame state at the end of each frame
// (ended touches go, the others become Stationary).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/Vector.h"

namespace engine {

/// Keys by name.
enum class KeyCode : std::uint16_t {
  None,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Space,
  Return,
  Escape,
  Backspace,
  Tab,
  Delete,
  BackQuote,
  UpArrow,
  DownArrow,
  LeftArrow,
  RightArrow,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  LeftShift,
  RightShift,
  LeftControl,
  RightControl,
  LeftBracket,
  RightBracket,
  Count  // number of key codes, not a key
};

/// Where a touch is in its life; Ended and Canceled last for the frame they happened in.
enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

/// One finger on the screen; positions are pixels from the bottom-left corner.
struct TESSERA_ENGINE_API Touch {
  int fingerId = 0;
  Vector2 position;
  Vector2 deltaPosition;
  TouchPhase phase = TouchPhase::Began;
};

class TESSERA_ENGINE_API Input {
 public:
  /// Held down now.
  static bool GetKey(KeyCode key);
  /// Pressed in this frame.
  static bool GetKeyDown(KeyCode key);
  /// Released in this frame.
  static bool GetKeyUp(KeyCode key);

  /// Presses a key (the host's key-down event); already held keys do not read as down again.
  static void PressKey(KeyCode key);
  /// Releases a key (the host's key-up event).
  static void ReleaseKey(KeyCode key);
  /// Whether a virtual button ("Submit": return, "Cancel": escape) went down in this frame;
  /// unknown names read as false.
  static bool GetButtonDown(std::string_view buttonName);
  /// Whether a virtual button was released in this frame.
  static bool GetButtonUp(std::string_view buttonName);

  /// Fingers on the screen this frame, those ended in it included.
  static int TouchCount();
  /// The touch at `index` in the order the fingers came down; raises an index error past the end.
  static Touch GetTouch(int index);
  /// Puts a finger down (the host's touch-start event); a finger already down only moves.
  static void BeginTouch(int fingerId, Vector2 position);
  /// Moves a finger that is down.
  static void MoveTouch(int fingerId, Vector2 position);
  /// Lifts a finger; it reads as Ended until the end of the frame.
  static void EndTouch(int fingerId);

  /// The mouse pointer in pixels from the bottom-left corner.
  static Vector2 MousePosition();
  static void SetMousePosition(Vector2 position);
  /// Mouse button 0 (left), 1 (right) or 2 (middle): held, pressed or released in this frame.
  static bool GetMouseButton(int button);
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButtonUp(int button);
  static void PressMouseButton(int button);
  static void ReleaseMouseButton(int button);

  /// How far the mouse wheel scrolled in this frame, in screen pixels as a drag would move the
  /// content (positive y moves it up, showing what lies below).
  static Vector2 MouseScrollDelta();
  /// Adds a wheel movement (the host's wheel events).
  static void ScrollMouse(Vector2 delta);

  /// Text typed in this frame, UTF-8.
  static const std::string& InputString();
  /// Adds typed text (the host's character events).
  static void TypeText(std::string_view text);

  /// Releases every key, lifts every finger and clears the per-frame state.
  static void Reset();
  /// Clears what happened in this frame; the frame loop calls it last.
  static void EndFrame();
};

}  // namespace engine
