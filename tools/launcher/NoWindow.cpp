// The window of a launcher built without SDL2 (TESSERA_WINDOW=OFF, as cross builds are): `--window`
// is refused with the reason, everything else runs as usual.
#include "Window.h"

namespace launcher {

struct Window::Impl {};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Open(const std::string&, int, int, std::string& error) {
  error = "this launcher was built without the window (configure with -DTESSERA_WINDOW=ON and SDL2)";
  return nullptr;
}

bool Window::PumpEvents() { return false; }

void Window::Present(const engine::render::Framebuffer&) {}

std::pair<int, int> Window::Size() const { return {0, 0}; }

std::uint32_t Window::Id() const { return 0; }

}  // namespace launcher
