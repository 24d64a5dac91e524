// The window's library is opened only when a window is asked for: linked in, it and the dozens of
// libraries behind it (display, sound, input) would be loaded by every subcommand before main.
// Only its headers are used at build time; the few entry points are looked up by name.
#include "Window.h"

#include <SDL.h>
#include <dlfcn.h>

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
  X(GetMouseState) X(UpdateTexture) X(RenderClear) X(RenderCopy) X(RenderPresent)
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

// PumpEvents tests for this key before it calls ToKeyCode, so F3 reaches the engine as touches and
// not as a key.
constexpr SDL_Keycode kThreeFingerKey = SDLK_F3;
constexpr int kEmulatedFingers = 3;

}  // namespace

// Owns the SDL objects and one reference to the video subsystem. It may be created only after
// InitSubSystem has succeeded, and `sdl` must be set straight away, since the destructor calls
// through it without a test.
struct Window::Impl {
  const Sdl* sdl = nullptr;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
  // True from the left button's press to its release; mouse motion moves touch 0 only in between.
  bool fingerDown = false;
  // Keeps the key-down events that repeat while F3 is held from beginning the same touches again.
  bool threeFingers = false;

  // SDL counts y down from the top and the engine up from the bottom; the half moves the point to
  // the pixel's centre. With a height of 720, y = 0 gives 719.5 and y = 719 gives 0.5.
  engine::Vector2 ToEngine(int x, int y) const {
    return {static_cast<float>(x) + 0.5f, static_cast<float>(height - y) - 0.5f};
  }
  // Goes from the dependent object to its owner: a renderer frees its textures, so the texture has
  // to go first. The null tests serve an Open that failed halfway.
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
  // Copied because the message below uses the name after the video subsystem has been shut down.
  const std::string driver = current != nullptr ? current : "";
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  // With SDL_VIDEODRIVER unset or empty, "dummy" is refused; with SDL_VIDEODRIVER=dummy it goes
  // through.
  if ((asked == nullptr || *asked == '\0') && (driver == "offscreen" || driver == "dummy" || driver == "evdev")) {
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    error = "no display to open a window on (SDL found only its \"" + driver +
            "\" driver, which shows nothing; set SDL_VIDEODRIVER=" + driver + " to use it anyway)";
    return nullptr;
  }
  // From here the Impl does the cleaning up, so a failure below needs no QuitSubSystem of its own.
  auto impl = std::make_unique<Impl>();
  impl->sdl = sdl;
  impl->width = width;
  impl->height = height;
  // No flags means a window the user cannot resize, so the stored height stays right for ToEngine.
  impl->window = sdl->CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, 0);
  if (impl->window != nullptr) impl->renderer = sdl->CreateRenderer(impl->window, -1, 0);
  // RGBA32 names the byte order red, green, blue, alpha on any machine, and streaming access suits
  // a texture rewritten for each frame.
  if (impl->renderer != nullptr)
    impl->texture =
        sdl->CreateTexture(impl->renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
  // Each step ran only if the one before it succeeded, so this one test covers window, renderer
  // and texture. The message is built before `impl` is destroyed, while GetError still tells of
  // the failed step.
  if (impl->texture == nullptr) {
    error = std::string("cannot open a window (") + sdl->GetError() + ")";
    return nullptr;
  }
  sdl->StartTextInput();
  // The constructor is private, which rules out make_unique.
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

// Empties the whole queue in one call; a quit event changes the result but the events behind it
// are still delivered.
bool Window::PumpEvents() {
  SDL_Event event;
  bool open = true;
  while (impl_->sdl->PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT: open = false; break;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == kThreeFingerKey) {
          if (!impl_->threeFingers) {
            int x = 0, y = 0;
            impl_->sdl->GetMouseState(&x, &y);
            // The touches get ids 10 to 12, apart from the mouse's 0, and lie 20 pixels apart:
            // with the pointer at x = 100 they begin at 100, 120 and 140.
            for (int finger = 0; finger < kEmulatedFingers; ++finger)
              engine::Input::BeginTouch(10 + finger, impl_->ToEngine(x + finger * 20, y));
            impl_->threeFingers = true;
          }
        } else if (event.key.repeat == 0) {
          // Repeats are dropped, so a held key is a single press until its release.
          engine::Input::PressKey(ToKeyCode(event.key.keysym.sym));
        }
        break;
      case SDL_KEYUP:
        if (event.key.keysym.sym == kThreeFingerKey) {
          for (int finger = 0; finger < kEmulatedFingers; ++finger) engine::Input::EndTouch(10 + finger);
          impl_->threeFingers = false;
        } else {
          engine::Input::ReleaseKey(ToKeyCode(event.key.keysym.sym));
        }
        break;
      // Text comes from its own event, with layout and shift already applied; the key events give
      // only the key.
      case SDL_TEXTINPUT: engine::Input::TypeText(event.text.text); break;
      case SDL_MOUSEMOTION:
        engine::Input::SetMousePosition(impl_->ToEngine(event.motion.x, event.motion.y));
        if (impl_->fingerDown) engine::Input::MoveTouch(0, impl_->ToEngine(event.motion.x, event.motion.y));
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // Left is 0 and right is 1; the middle and any further button share 2.
        const int button = event.button.button == SDL_BUTTON_LEFT ? 0 : event.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        const auto at = impl_->ToEngine(event.button.x, event.button.y);
        // Set before the press or release, so that the engine has the click's own position when
        // the button changes.
        engine::Input::SetMousePosition(at);
        if (event.type == SDL_MOUSEBUTTONDOWN) {
          engine::Input::PressMouseButton(button);
          if (button == 0) engine::Input::BeginTouch(0, at), impl_->fingerDown = true;
        } else {
          engine::Input::ReleaseMouseButton(button);
          if (button == 0) engine::Input::EndTouch(0), impl_->fingerDown = false;
        }
        break;
      }
      default: break;
    }
  }
  return open;
}

void Window::Present(const engine::render::Framebuffer& frame) {
  const Sdl& sdl = *impl_->sdl;
  // The null rectangle updates the whole texture, so the frame must have the size given to Open.
  // The third number is the bytes per row, four a pixel: 5120 for a width of 1280.
  sdl.UpdateTexture(impl_->texture, nullptr, frame.Bytes(), frame.Width() * 4);
  sdl.RenderClear(impl_->renderer);
  sdl.RenderCopy(impl_->renderer, impl_->texture, nullptr, nullptr);
  sdl.RenderPresent(impl_->renderer);
}

}  // namespace launcher
