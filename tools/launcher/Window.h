// A desktop window that shows the rendered frames live and feeds the keyboard and mouse to the
// engine's input: the left button is finger 0 (and mouse button 0), and holding F3 puts three
// fingers down at the pointer, the way a tester opens the console on a phone.
#pragma once

#include <memory>
#include <string>

#include "engine/render/Framebuffer.h"

namespace launcher {

class Window {
 public:
  /// Opens a window of the frame's size; none, with the reason in `error`, when there is no display.
  static std::unique_ptr<Window> Open(const std::string& title, int width, int height, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  /// Hands the pending events to the engine's input; false once the window has been closed.
  bool PumpEvents();
  /// Shows a frame.
  void Present(const engine::render::Framebuffer& frame);

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher
