// Keys pressed and released, as the frame sees them. The host (or a test) injects key events; a
// key pressed before a frame reads as "down" during that frame, and the frame loop clears the
// per-frame sets at the end of each frame.
#pragma once

#include <cstdint>

namespace engine {

/// Keys by name.
enum class KeyCode : std::uint16_t {
  None,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Backspace, Tab, Delete, BackQuote,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  LeftShift, RightShift, LeftControl, RightControl,
  Count  // number of key codes, not a key
};

class Input {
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
  /// Releases every key and clears the per-frame sets.
  static void Reset();
  /// Clears what was pressed and released in this frame; the frame loop calls it last.
  static void EndFrame();
};

}  // namespace engine
