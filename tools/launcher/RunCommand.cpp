#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include "Commands.h"
#include "ConsoleMirror.h"
#include "Debuger/Console.h"
#include "DevicePreset.h"
#include "Main/MainScene.h"
#include "Subcommand.h"
#include "Validators.h"
#include "Window.h"
#include "engine/App.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/Random.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/render/Png.h"
#include "engine/render/Renderer.h"

namespace launcher {
namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

/// Where the terminal's sink keeps the boot controller's lines and first error, while a run boots.
BootLog* booting = nullptr;

/// The engine's settings for a run of `app`: the device preset's screen, then the user's figures.
engine::EngineConfig AppConfig(const RunOptions& options, const std::filesystem::path& app) {
  engine::EngineConfig config;
  config.appFolder = app;
  if (const DevicePreset* device = FindDevicePreset(options.device))
    ApplyDevicePreset(config, *device, options.width, options.height, options.dpi);
  return config;
}

bool colourOut = false, colourErr = false;  // decided by the run's --color, for each stream

/// One log entry on the terminal with its level: errors on standard error, the rest on standard
/// output, each coloured when it goes to a terminal; an exception with its stack (12 lines at most),
/// or with its first frame alone when `folded`.
void PrintEntry(const std::string& condition, const engine::StackTrace& trace, engine::LogType type,
                bool folded = false) {
  const bool bad =
      type == engine::LogType::Error || type == engine::LogType::Exception || type == engine::LogType::Assert;
  const bool colour = bad ? colourErr : colourOut;
  const char* on = !colour ? "" : bad ? "\x1b[31m" : type == engine::LogType::Warning ? "\x1b[33m" : "";
  const char* off = colour && *on ? "\x1b[0m" : "";
  std::ostream& out = bad ? std::cerr : std::cout;
  out << on << "[" << engine::LogTypeName(type) << "] " << condition << off << "\n";
  // Only an exception's stack is printed, so only its frames are ever named.
  if (type == engine::LogType::Exception && !trace.Empty()) {
    const std::string& stack = trace.Text();
    std::size_t begin = 0;
    for (int lines = 0; begin < stack.size() && lines < 12; ++lines) {
      const auto end = stack.find('\n', begin);
      const std::string_view line = std::string_view(stack).substr(begin, end - begin);
      out << (line.starts_with("…") ? "    " : "    at ") << line;
      if (folded) {
        const auto more = std::count(stack.begin() + static_cast<std::ptrdiff_t>(begin), stack.end(), '\n') - 1;
        if (more > 0) out << " (and " << more << " more lines: --verbose shows them)";
        out << "\n";
        break;
      }
      out << "\n";
      if (end == std::string::npos) break;
      begin = end + 1;
    }
  }
  out.flush();
}

/// The host's sink: every log entry on the terminal. While `boot` is set, the boot controller's
/// lines and first unhandled error are kept in it, and that error is held back: the run prints
/// it after the boot's cause (ReportBoot).
engine::Connection PrintLogToTerminal(std::string_view colourMode, BootLog** boot) {
  colourOut = UseColour(colourMode, STDOUT_FILENO);
  colourErr = UseColour(colourMode, STDERR_FILENO);
  return engine::Log::Subscribe(
      [boot](const std::string& condition, const engine::StackTrace& trace, engine::LogType type) {
        if (BootLog* log = *boot) {
          if (type == engine::LogType::Log) log->lines.push_back(condition);
          if (type == engine::LogType::Exception && !log->failure) {
            log->failure = condition;
            log->failureStack = trace;
            return;
          }
        }
        PrintEntry(condition, trace, type);
      });
}

/// A failed boot, the same in every mode: first the cause in one line, then the error as the engine
/// logged it, its stack folded to its first frame unless --verbose.
void ReportBoot(const RunOptions& options, const std::filesystem::path& app, const BootLog& log) {
  if (!log.failure) return;
  const std::string cause = "the boot failed: " + DescribeBootFailure(app, log);
  if (options.watch) {
    Tell(cause);  // the loop goes on with the next build
  } else {
    TellFailure(cause);
  }
  PrintEntry(*log.failure, log.failureStack, engine::LogType::Exception, !options.verbose);
}

/// Shows how far a recording has got, on one terminal line redrawn in place.
class RecordProgress {
 public:
  RecordProgress(std::int64_t frames, double fps) : frames_(frames), fps_(fps), shown_(::isatty(STDERR_FILENO) != 0) {}

  void Frame(std::int64_t done) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - lastShown_ < std::chrono::milliseconds(200) && done != frames_) return;
    lastShown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    char line[128];
    if (frames_ > 0 && rate > 0) {
      const auto left = std::llround(static_cast<double>(frames_ - done) / rate);
      std::snprintf(line, sizeof line, "\rframe %lld/%lld  %.1f frames/s  %lld:%02lld left ",
                    static_cast<long long>(done), static_cast<long long>(frames_), rate, left / 60, left % 60);
    } else {
      std::snprintf(line, sizeof line, "\rframe %lld  %.1f frames/s ", static_cast<long long>(done), rate);
    }
    std::cerr << line << std::flush;
  }

  void Done(const std::filesystem::path& folder, std::int64_t frames) {
    if (shown_) std::cerr << "\n";
    std::ostringstream told;
    told << "wrote " << frames << " frames to " << folder.string() << "; a video of them: ffmpeg -framerate " << fps_
         << " -i " << (folder / "frame_%06d.png").string() << " -pix_fmt yuv420p video.mp4";
    Tell(told.str());
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::int64_t frames_;
  double fps_;
  bool shown_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastShown_{};
};

/// Runs `--exec` lines on the console, made now if the boot did not make it; a failing line is
/// reported as an unhandled error, as a typed one would be, and the next still runs.
void RunConsoleLines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  auto console = Zelvane::Debuger::Console::Instance();
  if (!console) return;
  for (const auto& line : lines) {
    try {
      console->ProcessCmd(line);
    } catch (...) {
      engine::Log::Unhandled(std::current_exception());
    }
  }
}

void Run(const RunOptions& options) {
  const auto app = options.app ? *options.app : LayOutSampleApp(SampleAppFolder());
  if (!std::filesystem::is_directory(app)) throw Failure("no app folder at " + app.string());
  // Said before booting: the boot would only fail on it with a bare null reference.
  if (!options.watch && !std::filesystem::is_directory(app / "Resources")) {
    throw Failure("the app folder " + app.string() + " has no Resources folder (launcher pack --app " + app.string() +
                  " writes one)");
  }
  if (options.screenshot && options.frames < 0) throw UsageError("--screenshot needs --frames");
  if (FindDevicePreset(options.device) == nullptr) throw UsageError("no device preset named '" + options.device + "'");
  const engine::EngineConfig config = AppConfig(options, app);
  std::unique_ptr<Window> window;
  if (options.window) {
    std::string error;
    window = Window::Open("launcher", config.screenWidth, config.screenHeight, error);
    if (!window) throw Failure("--window: " + error);
  }
  if (options.record) std::filesystem::create_directories(*options.record);
  auto sink = PrintLogToTerminal(options.colour, &booting);
  // A closed terminal (SIGHUP) ends the run as Ctrl-C does: the engine shuts down, so the log
  // file, the remote clients and the preference store are closed properly.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, OnInterrupt);
  if (options.watch) {
    WatchLoop(options, app, window.get(), [] { return interrupted.load(); });
    return;
  }
  BootLog bootLog;
  RunApp(options, app, window.get(), {}, &bootLog);  // a failed boot is told as it ends: exit status 1
}

Runner DeclareRun(CLI::App& command) {
  auto options = std::make_shared<RunOptions>();
  RunOptions& run = *options;
  command
      .add_option("--app", run.app,
                  "App folder to run (default: the bundled sample, laid out in $XDG_STATE_HOME/launcher/sample, "
                  "or ~/.local/state/launcher/sample)")
      ->check(CLI::ExistingDirectory);
  command.footer(
      "An app folder holds Resources/ (the built-in resources, among them the packed entry module), Data/, "
      "StreamingAssets/ and Persistent/, which keeps the preferences (Persistent/preferences.db) and the "
      "console's log files (Persistent/Log/).\n\nDevice presets (--device; on a phone or tablet the console's "
      "scale, the splash order, the submitting of a line when editing ends and the gestures are the device's):\n" +
      DevicePresetListing());
  command.add_option("--frames", run.frames, "Frames to run (default: until interrupted)")
      ->check(WholeFrom(0, std::numeric_limits<long long>::max()))
      ->default_str("");
  command.add_option("--fps", run.fps, "Frames per second of the loop")->check(Above(0));
  command.add_option("--record", run.record,
                     "Write every frame as a PNG into this folder; the clock then advances 1/fps per frame");
  command.add_option("--screenshot", run.screenshot, "Write the last frame as this PNG (with --frames)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // PNG is what is written: a name that says otherwise would mislead whoever opens it.
            std::string extension = std::filesystem::path(text).extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension.empty() || extension == ".png") return {};
            return "writes PNG, not " + extension.substr(1) + ": name the file .png, not '" + text + "'";
          },
          ""));
  command
      .add_option("--seed", run.seed,
                  "Seed of the engine's random numbers (default: 0 with --record or --screenshot, so pictures "
                  "repeat; otherwise from the system)")
      ->check(WholeFrom(0, 4294967295LL));
  command.add_flag("--window", run.window,
                   "Show the frames in a window: keys, the mouse as a finger, F3 held for three fingers");
  command.add_flag(
      "--remote", run.remote,
      "Open the remote console on its default port, as --exec remote does (before the other --exec lines)");
  command.add_option("--ship", run.ship,
                     "Send every console message and crash report to this syslog collector, as --exec \"ship "
                     "HOST:PORT\" does (before the other --exec lines); tcp://HOST:PORT for plain TCP, RELP otherwise; "
                     "relp+tls://HOST:PORT or tcp+tls://HOST:PORT through TLS, the collector's certificate checked "
                     "against the system's authorities or --ship-ca and against HOST");
  // The console splits its lines at spaces, so a file named here cannot hold one.
  const CLI::Validator noSpace(
      [](std::string& text) { return text.find(' ') == std::string::npos ? "" : "a path without spaces: " + text; },
      "");
  command.add_option("--ship-ca", run.shipCa, "The authorities (PEM) the TLS collector's certificate must chain to")
      ->check(CLI::ExistingFile & noSpace)
      ->needs("--ship");
  command
      .add_option("--ship-cert", run.shipCert,
                  "This device's certificate (PEM, with its chain), for a TLS collector that asks for one")
      ->check(CLI::ExistingFile & noSpace)
      ->needs("--ship");
  command.add_option("--ship-key", run.shipKey, "The private key (PEM) of --ship-cert")
      ->check(CLI::ExistingFile & noSpace)
      ->needs("--ship-cert");
  command.get_option("--ship-cert")->needs("--ship-key");
  command.add_flag("--console", run.console,
                   "Print every console message on standard output as the remote client shows it (replies to --exec "
                   "and typed lines, the game's own lines; the engine's entries are printed anyway); on with --watch");
  std::vector<std::string> deviceNames;
  for (const auto& preset : DevicePresets()) deviceNames.emplace_back(preset.name);
  command
      .add_option("--device", run.device,
                  "Run as on this device: its screen size, density, orientation and platform (the presets are "
                  "listed below; the default, desktop, is 1280 x 720 at 192 dpi, so that the console's text is at "
                  "least 11 pixels high; a portrait device's window turns when the game turns the screen)")
      ->check(OneOf(deviceNames));
  command.add_option("--width", run.width, "Screen width in pixels (default: the device's)")
      ->check(WholeFrom(16, 7680));
  command.add_option("--height", run.height, "Screen height in pixels (default: the device's)")
      ->check(WholeFrom(16, 4320));
  command.add_option("--dpi", run.dpi, "Screen density in dots per inch (default: the device's)")
      ->check(WholeFrom(1, 2000));
  command
      .add_option("--exec", run.exec,
                  "A console command line to run once the console exists, as if typed (repeatable, in order), "
                  "e.g. --exec \"remote 9000\" --exec log")
      ->default_str("");
  AddColourOption(command, run.colour);
  command.add_flag("--verbose", run.verbose,
                   "When the boot fails, print its error's whole stack (it is folded to its first frame otherwise)");
  command
      .add_option("--watch", run.watch,
                  "Pack this entry module into the app folder and boot it, then boot the app again, in a fresh engine "
                  "run, each time a new build of the file is written; a bad build is reported and the loop goes on")
      ->excludes("--frames")
      ->excludes("--record")
      ->excludes("--screenshot");
  return [options] { Run(*options); };
}

/// Notes when the app started beside its console's log folder, so that `launcher log --follow` can
/// tell a file of this run from one an earlier run left. Best effort: the run goes on without it.
void NoteStart() {
  const std::filesystem::path beside =
      engine::App::IsEditor() ? engine::App::DataPath().parent_path() : engine::App::PersistentDataPath();
  std::error_code error;
  std::filesystem::create_directories(beside, error);
  std::ofstream(beside / ".launcher-last-start", std::ios::trunc) << "";
}

}  // namespace

extern const Subcommand kRun{"run", "Boot the app and run its frame loop, printing the engine's log", DeclareRun};

AppRunEnd RunApp(const RunOptions& options, const std::filesystem::path& app, Window* window,
                 const std::function<bool(std::int64_t frame)>& afterFrame, BootLog* bootLog) {
  const engine::EngineConfig config = AppConfig(options, app);
  booting = bootLog;
  // The boot ends in the second frame (its failure is raised with the work posted to it), or with
  // the run when that has a single frame.
  bool bootEnded = false;
  const auto endBoot = [&] {
    booting = nullptr;
    if (std::exchange(bootEnded, true) || bootLog == nullptr) return;
    ReportBoot(options, app, *bootLog);
  };
  engine::Engine engine(config);
  NoteStart();
  // Pictures are the same every time only if the random numbers are.
  if (options.seed || options.record || options.screenshot) engine::Random::InitState(options.seed.value_or(0));
  // The boot scene: one object carrying the boot controller.
  engine::SceneManager::AddToBuild("Boot", [] { engine::SceneObject::Create("Main").AddComponent<MainScene>(); });
  engine.Boot();
  // The entry module starts in the first frame, so lines run after it can use what the game registers.
  std::vector<std::string> lines = options.exec;
  if (options.remote) lines.insert(lines.begin(), "remote");
  if (options.ship) {
    std::string ship = "ship " + *options.ship;
    const auto word = [&](const char* name, const std::optional<std::filesystem::path>& file) {
      if (file) ship += std::string(" ") + name + "=" + std::filesystem::absolute(*file).string();
    };
    word("ca", options.shipCa);
    word("cert", options.shipCert);
    word("key", options.shipKey);
    lines.insert(lines.begin(), ship);
  }
  bool linesRun = false;
  std::optional<ConsoleMirror> mirror;
  if (options.console || options.watch) mirror.emplace(UseColour(options.colour, STDOUT_FILENO));

  using Clock = std::chrono::steady_clock;
  const auto frameTime = std::chrono::duration<double>(1.0 / (options.fps > 0 ? options.fps : 60));
  // Pictures written to files come from a steady clock, one frame time per frame, without waiting.
  const bool offline = !window && (options.record || options.screenshot);
  const bool drawing = window || options.record || options.screenshot;
  engine::render::Renderer renderer;
  engine::render::Framebuffer picture(config.screenWidth, config.screenHeight);
  auto last = Clock::now();
  // Each frame starts on a fixed schedule, so a late wake-up shortens the next wait instead of
  // delaying every later frame; after a long stall the schedule restarts rather than rushing.
  const auto step = std::chrono::duration_cast<Clock::duration>(frameTime);
  auto deadline = last;
  std::optional<RecordProgress> progress;
  if (options.record) progress.emplace(options.frames, options.fps);
  std::int64_t framesRun = 0;
  AppRunEnd end = AppRunEnd::FramesDone;
  for (std::int64_t frame = 0; options.frames < 0 || frame < options.frames; ++frame) {
    if (interrupted.load() || engine::App::QuitRequested()) {
      end = interrupted.load() ? AppRunEnd::Interrupted : AppRunEnd::Quit;
      break;
    }
    if (window && !window->PumpEvents()) {
      end = AppRunEnd::WindowClosed;
      break;
    }
    const auto now = Clock::now();
    // The first frame starts the clock; later ones advance it by the wall-clock time between them.
    const float delta = frame == 0 || offline ? static_cast<float>(frameTime.count())
                                              : std::chrono::duration<float>(now - last).count();
    last = now;
    engine.Step(delta);
    // The boot controller's routine runs to its end within the first frame, and a failure of it
    // is raised with the work posted to the next one.
    if (frame == 1) endBoot();
    ++framesRun;
    if (!linesRun) {
      BootLog* const watching = std::exchange(booting, nullptr);  // the lines' own errors are not the boot's
      RunConsoleLines(lines);
      booting = watching;
      linesRun = true;
    }
    if (mirror) mirror->Frame();
    // The boot turns the screen to the game's orientation: a portrait device's pictures turn with
    // it, and so does the window.
    if (picture.Width() != engine::Screen::Width() || picture.Height() != engine::Screen::Height())
      picture = engine::render::Framebuffer(engine::Screen::Width(), engine::Screen::Height());
    if (drawing) renderer.Render(picture);
    if (window) window->Present(picture);
    if (options.record) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
      engine::render::WritePng(*options.record / name, picture);
      progress->Frame(frame + 1);
    }
    if (afterFrame && !afterFrame(frame)) {
      end = AppRunEnd::Stopped;
      break;
    }
    // The pace is kept between frames: nothing waits after the last one.
    const bool lastFrame = options.frames >= 0 && frame + 1 >= options.frames;
    if (!offline && !lastFrame) {
      deadline += step;
      const auto wake = Clock::now();
      if (wake - deadline > 4 * step) deadline = wake;
      std::this_thread::sleep_until(deadline);
    }
  }
  // After a single frame the boot's outcome is still in the posted work; it is reported all the same.
  if (booting && framesRun == 1) engine::MainThread::RunPosted();
  endBoot();
  if (!linesRun) RunConsoleLines(lines);
  if (mirror) mirror->Frame();
  if (options.screenshot) engine::render::WritePng(*options.screenshot, picture);
  if (progress) progress->Done(*options.record, framesRun);
  engine.Shutdown();
  return end;
}

}  // namespace launcher
