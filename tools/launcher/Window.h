// A desktop window that shows the rendered frames live and feeds the keyboard and mouse to the
// engine's input: the left button is finger 0 (and mouse button 0), holding F3 puts three fingers
// down at the pointer, the way a tester opens the console on a phone, and the wheel scrolls what
// is under the pointer. The window keeps the picture's proportions, fits the display, and turns
// when the game turns the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/render/Framebuffer.h"

namespace launcher {

class Window {
 public:
  /// Opens a window for frames of this size, shrunk to fit the display; none, with the reason in
  /// `error`, when there is no display.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Hands the pending events to the engine's input; false once the window has been closed.
  bool PumpEvents();
  /// Shows a frame, letterboxed into the window; a frame turned the other way turns the window.
  void Present(const engine::render::Framebuffer& frame);
  /// The window's size on the display, in its pixels.
  std::pair<int, int> Size() const;
  /// The window system's id of the window, which events addressed to it carry.
  std::uint32_t Id() const;

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher
