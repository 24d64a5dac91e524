// The window's library is opened only when a window is asked for: linked in, it and the dozens of
// libraries behind it (display, sound, input) would be loaded by every subcommand before main.
// Only its headers are used at build time; the few entry points are looked up by name.
#include "Window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/Input.h"

namespace launcher {

namespace {

// The entry points as a table, laid out by hand.
// clang-format off
#define LAUNCHER_SDL_ENTRY_POINTS(X)                                                                          \
  X(InitSubSystem) X(QuitSubSystem) X(GetError) X(GetCurrentVideoDriver) X(CreateWindow) X(CreateRenderer) \
  X(CreateTexture) X(DestroyTexture) X(DestroyRenderer) X(DestroyWindow) X(StartTextInput) X(PollEvent)      \
  X(UpdateTexture) X(RenderClear) X(RenderCopy) X(RenderPresent) X(GetDisplayUsableBounds)  \
  X(GetWindowDisplayIndex) X(SetWindowSize) X(SetWindowPosition) X(GetWindowSize) X(RenderSetLogicalSize)    \
  X(SetTextureScaleMode) X(GetWindowID)
// clang-format on

/// The window library's entry points, each under its name without the prefix.
struct Sdl {
// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is the name the line declares
#define LAUNCHER_SDL_FIELD(name) decltype(&SDL_##name) name = nullptr;
  // Each field takes its exact signature from the SDL header through decltype, which refers to the
  // function without needing it at link time.
  LAUNCHER_SDL_ENTRY_POINTS(LAUNCHER_SDL_FIELD)
#undef LAUNCHER_SDL_FIELD
};

constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

/// The library, opened on first use and kept for the life of the process (it registers exit
/// handlers of its own); null, with the reason in `error`, when it is missing or incomplete.
const Sdl* LoadSdl(std::string& error) {
  // Kept outside the initialiser below, which runs once: a later call after a failed load still
  // finds the reason here. It has to be declared first, because that initialiser writes to it.
  static std::string failure;
  static const Sdl* const sdl = []() -> const Sdl* {
    // RTLD_NOW resolves the library's own function references at once, so a missing dependency
    // fails here and not at the first call.
    void* handle = ::dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // Reading dlerror clears it, so it is read once; a null must not reach the std::string.
      const char* reason = ::dlerror();
      failure = std::string("cannot load the window library (") + (reason != nullptr ? reason : kSdlLibrary) + ")";
      return nullptr;
    }
    // Static, because its address is handed out and used after the lambda has returned.
    static Sdl loaded;
// The first name that cannot be found ends the load with null, so a caller that gets a table may
// call every entry without testing it.
#define LAUNCHER_SDL_RESOLVE(name)                                                      \
  loaded.name = reinterpret_cast<decltype(&SDL_##name)>(::dlsym(handle, "SDL_" #name)); \
  if (loaded.name == nullptr) {                                                         \
    failure = std::string("the window library ") + kSdlLibrary + " has no SDL_" #name;  \
    return nullptr;                                                                     \
  }
    LAUNCHER_SDL_ENTRY_POINTS(LAUNCHER_SDL_RESOLVE)
#undef LAUNCHER_SDL_RESOLVE
    return &loaded;
  }();
  // On success `error` is left as the caller had it.
  if (sdl == nullptr) error = failure;
  return sdl;
}

#undef LAUNCHER_SDL_ENTRY_POINTS

// The three ranges are mapped by offset, so letters, digits and function keys must stay
// consecutive and in the same order in KeyCode: SDLK_c is 2 past SDLK_a and gives KeyCode::A + 2.
// A key with no counterpart gives None.
engine::KeyCode ToKeyCode(SDL_Keycode key) {
  using engine::KeyCode;
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (key - SDLK_F1));
  switch (key) {
    case SDLK_SPACE: return KeyCode::Space;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KeyCode::Return;
    case SDLK_ESCAPE: return KeyCode::Escape;
    case SDLK_BACKSPACE: return KeyCode::Backspace;
    case SDLK_TAB: return KeyCode::Tab;
    case SDLK_DELETE: return KeyCode::Delete;
    case SDLK_BACKQUOTE: return KeyCode::BackQuote;
    case SDLK_UP: return KeyCode::UpArrow;
    case SDLK_DOWN: return KeyCode::DownArrow;
    case SDLK_LEFT: return KeyCode::LeftArrow;
    case SDLK_RIGHT: return KeyCode::RightArrow;
    case SDLK_LSHIFT: return KeyCode::LeftShift;
    case SDLK_RSHIFT: return KeyCode::RightShift;
    case SDLK_LCTRL: return KeyCode::LeftControl;
    case SDLK_RCTRL: return KeyCode::RightControl;
    case SDLK_LEFTBRACKET: return KeyCode::LeftBracket;
    case SDLK_RIGHTBRACKET: return KeyCode::RightBracket;
    default: return KeyCode::None;
  }
}

constexpr SDL_Keycode kThreeFingerKey = SDLK_F3;
constexpr int kEmulatedFingers = 3;
// A window never covers more than this share of the display's usable area in either direction.
constexpr float kLargestShareOfDisplay = 0.9f;
// One notch of the wheel moves the page by this share of the picture's height, whatever its density.
constexpr float kWheelNotchShareOfHeight = 1.0f / 16.0f;

}  // namespace

struct Window::Impl {
  const Sdl* sdl = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  // The picture's size: the renderer's logical size, so events arrive in picture pixels whatever
  // the window's size, and the picture is letterboxed into it with its proportions kept.
  int width = 0;
  int height = 0;
  engine::Vector2 mouse;
  bool fingerDown = false;
  // A click shorter than a frame would begin and end the finger's touch before the frame sees it
  // begin; its end waits for the next batch of events, so every click is seen as a tap.
  bool fingerBeganInBatch = false;
  bool fingerEndDeferred = false;
  // Keeps the key-down events that repeat while F3 is held from beginning the same touches again.
  bool threeFingers = false;

  engine::Vector2 ToEngine(int x, int y) const {
    return {static_cast<float>(x) + 0.5f, static_cast<float>(height - y) - 0.5f};
  }

  /// Sizes the window for a picture of `w` x `h`: at most one window pixel a picture pixel, small
  /// enough to fit the display, and centred on it, as a device turned in the hand would be.
  void Fit(int w, int h) {
    SDL_Rect usable{0, 0, w, h};
    const int display = sdl->GetWindowDisplayIndex(window);
    if (display < 0 || sdl->GetDisplayUsableBounds(display, &usable) != 0) usable = {0, 0, w, h};
    const float scale = std::min({1.0f, kLargestShareOfDisplay * static_cast<float>(usable.w) / static_cast<float>(w),
                                  kLargestShareOfDisplay * static_cast<float>(usable.h) / static_cast<float>(h)});
    const int windowWidth = std::max(1, static_cast<int>(std::lround(static_cast<float>(w) * scale)));
    const int windowHeight = std::max(1, static_cast<int>(std::lround(static_cast<float>(h) * scale)));
    sdl->SetWindowSize(window, windowWidth, windowHeight);
    sdl->SetWindowPosition(window, usable.x + (usable.w - windowWidth) / 2, usable.y + (usable.h - windowHeight) / 2);
  }

  /// A texture for pictures of `w` x `h`; false when the renderer cannot make one.
  bool Resize(int w, int h) {
    if (texture != nullptr) sdl->DestroyTexture(texture);
    texture = sdl->CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (texture == nullptr) return false;
    width = w;
    height = h;
    sdl->RenderSetLogicalSize(renderer, w, h);
    return true;
  }

  ~Impl() {
    if (texture != nullptr) sdl->DestroyTexture(texture);
    if (renderer != nullptr) sdl->DestroyRenderer(renderer);
    if (window != nullptr) sdl->DestroyWindow(window);
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

std::unique_ptr<Window> Window::Open(const std::string& title, int width, int height, std::string& error) {
  const Sdl* const sdl = LoadSdl(error);
  if (sdl == nullptr) return nullptr;
  if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = std::string("no display to open a window on (") + sdl->GetError() + ")";
    return nullptr;
  }
  // Without a display SDL may settle on a driver that shows nothing; only a user who names it gets it.
  const char* current = sdl->GetCurrentVideoDriver();
  const std::string driver = current != nullptr ? current : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if ((asked == nullptr || *asked == '\0') && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display to open a window on (SDL found only its \"" + driver +
            "\" driver, which shows nothing; set SDL_VIDEODRIVER=" + driver + " to use it anyway)";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->sdl = sdl;
  impl->window = sdl->CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   SDL_WINDOW_RESIZABLE);
  if (impl->window != nullptr) impl->renderer = sdl->CreateRenderer(impl->window, -1, 0);
  if (impl->renderer == nullptr || !impl->Resize(width, height)) {
    error = std::string("cannot open a window (") + sdl->GetError() + ")";
    return nullptr;
  }
  impl->Fit(width, height);
  sdl->StartTextInput();
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

std::uint32_t Window::Id() const { return impl_->sdl->GetWindowID(impl_->window); }

std::pair<int, int> Window::Size() const {
  int width = 0, height = 0;
  impl_->sdl->GetWindowSize(impl_->window, &width, &height);
  return {width, height};
}

bool Window::PumpEvents() {
  Impl& impl = *impl_;
  if (impl.fingerEndDeferred) {
    engine::Input::EndTouch(0);
    impl.fingerDown = impl.fingerEndDeferred = false;
  }
  impl.fingerBeganInBatch = false;
  SDL_Event event;
  bool open = true;
  while (impl.sdl->PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT: open = false; break;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == kThreeFingerKey) {
          if (!impl.threeFingers) {
            for (int finger = 0; finger < kEmulatedFingers; ++finger)
              engine::Input::BeginTouch(10 + finger, impl.mouse + engine::Vector2(static_cast<float>(finger) * 20, 0));
            impl.threeFingers = true;
          }
        } else if (event.key.repeat == 0) {
          engine::Input::PressKey(ToKeyCode(event.key.keysym.sym));
        }
        break;
      case SDL_KEYUP:
        if (event.key.keysym.sym == kThreeFingerKey) {
          for (int finger = 0; finger < kEmulatedFingers; ++finger) engine::Input::EndTouch(10 + finger);
          impl.threeFingers = false;
        } else {
          engine::Input::ReleaseKey(ToKeyCode(event.key.keysym.sym));
        }
        break;
      case SDL_TEXTINPUT: engine::Input::TypeText(event.text.text); break;
      case SDL_MOUSEMOTION:
        impl.mouse = impl.ToEngine(event.motion.x, event.motion.y);
        engine::Input::SetMousePosition(impl.mouse);
        if (impl.fingerDown && !impl.fingerEndDeferred) engine::Input::MoveTouch(0, impl.mouse);
        break;
      case SDL_MOUSEWHEEL: {
        const int notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        // Up shows what lies above, as a finger dragging the page down does.
        const float step = kWheelNotchShareOfHeight * static_cast<float>(impl.height);
        engine::Input::ScrollMouse({0.0f, -static_cast<float>(notches) * step});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        const int button = event.button.button == SDL_BUTTON_LEFT ? 0 : event.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        impl.mouse = impl.ToEngine(event.button.x, event.button.y);
        engine::Input::SetMousePosition(impl.mouse);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
          engine::Input::PressMouseButton(button);
          // A second click in the batch of a first is part of it: the finger is still down.
          if (button == 0 && !impl.fingerDown) {
            engine::Input::BeginTouch(0, impl.mouse);
            impl.fingerDown = impl.fingerBeganInBatch = true;
          }
        } else {
          engine::Input::ReleaseMouseButton(button);
          if (button == 0 && impl.fingerDown) {
            if (impl.fingerBeganInBatch) {
              impl.fingerEndDeferred = true;
            } else {
              engine::Input::EndTouch(0);
              impl.fingerDown = false;
            }
          }
        }
        break;
      }
      default: break;
    }
  }
  return open;
}

void Window::Present(const engine::render::Framebuffer& frame) {
  Impl& impl = *impl_;
  const Sdl& sdl = *impl.sdl;
  // The game turned the screen: the window turns with it, as the device would in the hand.
  if (frame.Width() != impl.width || frame.Height() != impl.height) {
    const bool turned = (frame.Width() > frame.Height()) != (impl.width > impl.height);
    if (!impl.Resize(frame.Width(), frame.Height())) return;
    if (turned) impl.Fit(frame.Width(), frame.Height());
  }
  // Nearest pixels where the window shows the picture at its size or larger; smoothed where it
  // shrinks it, so thin lines and text do not break up.
  const auto [windowWidth, windowHeight] = Size();
  const bool shrunk = windowWidth < impl.width || windowHeight < impl.height;
  sdl.SetTextureScaleMode(impl.texture, shrunk ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  sdl.UpdateTexture(impl.texture, nullptr, frame.Bytes(), frame.Width() * 4);
  sdl.RenderClear(impl.renderer);
  sdl.RenderCopy(impl.renderer, impl.texture, nullptr, nullptr);
  sdl.RenderPresent(impl.renderer);
}

}  // namespace launcher
