// The window on a real display of the test's own (an X server started for the suite): its shape,
// and its input path from the window library's event queue to the engine's input as a frame
// reads it.
#include "Window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/Input.h"
#include "engine/render/Framebuffer.h"

extern char** environ;

namespace {

using engine::Input;
using engine::TouchPhase;
using engine::render::Framebuffer;
using launcher::Window;

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 768;

/// An X server of the suite's own, on the first free display, gone with the suite.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(kDisplayWidth) + "x" + std::to_string(kDisplayHeight) + "x24";
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addclose(&actions, fds[0]);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (pid_ > 0 && ::poll(&ready, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  /// ":N", or empty when no server could be started.
  const std::string& Name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

/// The window library's own functions the test drives it with: the one the window opened.
struct Sdl {
  decltype(&SDL_PushEvent) PushEvent = nullptr;
  decltype(&SDL_SetWindowSize) SetWindowSize = nullptr;
  decltype(&SDL_GetWindowPosition) GetWindowPosition = nullptr;
  decltype(&SDL_GetWindowFromID) GetWindowFromID = nullptr;

  static Sdl Loaded() {
    Sdl sdl;
    void* handle = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return sdl;
    sdl.PushEvent = reinterpret_cast<decltype(&SDL_PushEvent)>(::dlsym(handle, "SDL_PushEvent"));
    sdl.SetWindowSize = reinterpret_cast<decltype(&SDL_SetWindowSize)>(::dlsym(handle, "SDL_SetWindowSize"));
    sdl.GetWindowPosition =
        reinterpret_cast<decltype(&SDL_GetWindowPosition)>(::dlsym(handle, "SDL_GetWindowPosition"));
    sdl.GetWindowFromID = reinterpret_cast<decltype(&SDL_GetWindowFromID)>(::dlsym(handle, "SDL_GetWindowFromID"));
    return sdl;
  }
};

class WindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return;
    display = new VirtualDisplay();
    if (!display->Name().empty()) ::setenv("DISPLAY", display->Name().c_str(), 1);
    ::unsetenv("SDL_VIDEODRIVER");
  }
  static void TearDownTestSuite() {
    delete display;
    display = nullptr;
  }
  void SetUp() override {
    if (display == nullptr || display->Name().empty()) GTEST_SKIP() << "no X server (Xvfb) to open a window on";
    Input::Reset();
  }
  void TearDown() override { Input::Reset(); }

  std::unique_ptr<Window> Open(int width, int height) {
    std::string error;
    auto window = Window::Open("window test", width, height, error);
    EXPECT_TRUE(window) << error;
    sdl = Sdl::Loaded();
    EXPECT_NE(sdl.PushEvent, nullptr);
    return window;
  }
  /// Presents frames and takes events until the window has the size asked of the display.
  static void Settle(Window& window, const Framebuffer& frame, std::pair<int, int> size) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (window.Size() != size && std::chrono::steady_clock::now() < give_up) {
      window.PumpEvents();
      window.Present(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The renderer learns the new size from the window's own event, which follows.
    for (int i = 0; i < 5; ++i) {
      window.PumpEvents();
      window.Present(frame);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void PushButton(const Window& window, Uint32 type, int x, int y) const {
    SDL_Event event{};
    event.type = type;
    event.button.windowID = window.Id();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    sdl.PushEvent(&event);
  }
  void PushMotion(const Window& window, int x, int y) const {
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window.Id();
    event.motion.x = x;
    event.motion.y = y;
    sdl.PushEvent(&event);
  }
  void PushWheel(const Window& window, int notches) const {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = window.Id();
    event.wheel.y = notches;
    event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    sdl.PushEvent(&event);
  }

  static VirtualDisplay* display;
  Sdl sdl;
};

VirtualDisplay* WindowTest::display = nullptr;

TEST_F(WindowTest, APortraitDeviceOpensPortraitWithinTheDisplayAndTurnsWithTheScreen) {
  auto window = Open(720, 1280);
  ASSERT_TRUE(window);
  const auto [width, height] = window->Size();
  EXPECT_LE(height, kDisplayHeight);
  EXPECT_NEAR(static_cast<double>(width) / height, 720.0 / 1280.0, 0.01);
  int x = -1, y = -1;
  sdl.GetWindowPosition(sdl.GetWindowFromID(window->Id()), &x, &y);
  EXPECT_GE(x, 0);
  EXPECT_GE(y, 0);
  EXPECT_LE(x + width, kDisplayWidth);
  EXPECT_LE(y + height, kDisplayHeight);

  // The game turns the screen to landscape: so does the window, still within the display.
  const Framebuffer landscape(1280, 720);
  window->Present(landscape);
  Settle(*window, landscape, window->Size());
  const auto [turnedWidth, turnedHeight] = window->Size();
  EXPECT_LE(turnedWidth, kDisplayWidth);
  EXPECT_NEAR(static_cast<double>(turnedWidth) / turnedHeight, 1280.0 / 720.0, 0.01);
}

TEST_F(WindowTest, AResizedWindowKeepsThePicturesProportionsAndClicksLandOnThePicture) {
  auto window = Open(400, 200);
  ASSERT_TRUE(window);
  const Framebuffer frame(400, 200);
  Settle(*window, frame, {400, 200});
  // Made square: the picture fills the width at twice its size, with bars of 200 above and below.
  sdl.SetWindowSize(sdl.GetWindowFromID(window->Id()), 800, 800);
  Settle(*window, frame, {800, 800});

  struct Row {
    int x, y;
    engine::Vector2 expected;
  };
  const Row rows[] = {
      {1, 201, {0.5f, 199.5f}},     // the picture's top-left pixel, below the upper bar
      {798, 598, {399.5f, 0.5f}},   // its bottom-right, above the lower bar
      {400, 400, {200.5f, 99.5f}},  // the middle of the window is the middle of the picture
  };
  for (const Row& row : rows) {
    PushButton(*window, SDL_MOUSEBUTTONDOWN, row.x, row.y);
    window->PumpEvents();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).position, row.expected) << row.x << "," << row.y;
    PushButton(*window, SDL_MOUSEBUTTONUP, row.x, row.y);
    window->PumpEvents();
    Input::EndFrame();
    window->PumpEvents();
    Input::EndFrame();
  }
}

TEST_F(WindowTest, AClickOfAnyLengthIsATapAndTheWheelScrollsByAShareOfThePicture) {
  auto window = Open(400, 320);
  ASSERT_TRUE(window);
  const Framebuffer frame(400, 320);
  Settle(*window, frame, {400, 320});

  // A click shorter than a frame: down and up in one batch of events.
  PushButton(*window, SDL_MOUSEBUTTONDOWN, 300, 10);
  PushButton(*window, SDL_MOUSEBUTTONUP, 300, 10);
  window->PumpEvents();
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);  // the frame sees the finger come down
  Input::EndFrame();
  window->PumpEvents();
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);  // and the next one sees it lift
  Input::EndFrame();
  window->PumpEvents();
  EXPECT_EQ(Input::TouchCount(), 0);

  // The pointer moving on after such a click does not drag the tap it made.
  PushButton(*window, SDL_MOUSEBUTTONDOWN, 300, 10);
  PushButton(*window, SDL_MOUSEBUTTONUP, 300, 10);
  PushMotion(*window, 100, 200);
  window->PumpEvents();
  ASSERT_EQ(Input::TouchCount(), 1);
  EXPECT_EQ(Input::GetTouch(0).position, engine::Vector2(300.5f, 309.5f));
  Input::EndFrame();
  window->PumpEvents();
  Input::EndFrame();
  window->PumpEvents();

  // A longer one, over two batches, is unchanged.
  PushButton(*window, SDL_MOUSEBUTTONDOWN, 300, 10);
  window->PumpEvents();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  Input::EndFrame();
  PushButton(*window, SDL_MOUSEBUTTONUP, 300, 10);
  window->PumpEvents();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Input::EndFrame();

  // A notch up moves the content down a sixteenth of the picture's height, as a drag down would.
  PushWheel(*window, 1);
  window->PumpEvents();
  EXPECT_EQ(Input::MouseScrollDelta(), engine::Vector2(0, -20));
  Input::EndFrame();
  PushWheel(*window, -2);
  window->PumpEvents();
  EXPECT_EQ(Input::MouseScrollDelta(), engine::Vector2(0, 40));
}

}  // namespace
