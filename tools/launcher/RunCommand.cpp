#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unistd.h>

#include "Commands.h"
#include "Debuger/Console.h"
#include "Window.h"
#include "Main/MainScene.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/render/Png.h"
#include "engine/render/Renderer.h"

namespace launcher {
namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted.store(true); }

/// The host's sink: every log entry on the terminal with its level; stack texts for errors only.
engine::Connection PrintLogToTerminal() {
  const bool colour = ::isatty(STDERR_FILENO) != 0;
  return engine::Log::Subscribe([colour](const std::string& condition, const std::string& stack, engine::LogType type) {
    const bool bad = type == engine::LogType::Error || type == engine::LogType::Exception || type == engine::LogType::Assert;
    const char* on = !colour ? "" : bad ? "\x1b[31m" : type == engine::LogType::Warning ? "\x1b[33m" : "";
    const char* off = colour && *on ? "\x1b[0m" : "";
    std::ostream& out = bad ? std::cerr : std::cout;
    out << on << "[" << engine::LogTypeName(type) << "] " << condition << off << "\n";
    if (type == engine::LogType::Exception && !stack.empty()) {
      std::size_t begin = 0;
      for (int lines = 0; begin < stack.size() && lines < 12; ++lines) {
        const auto end = stack.find('\n', begin);
        out << "    at " << stack.substr(begin, end - begin) << "\n";
        if (end == std::string::npos) break;
        begin = end + 1;
      }
    }
    out.flush();
  });
}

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

}  // namespace

int RunCommand(const RunOptions& options) {
  const auto app = options.app ? *options.app : LayOutSampleApp(SampleAppFolder());
  if (!std::filesystem::is_directory(app)) {
    std::cerr << "launcher run: no app folder at " << app.string() << "\n";
    return 1;
  }
  if (options.screenshot && options.frames < 0) {
    std::cerr << "launcher run: --screenshot needs --frames\n";
    return 1;
  }
  std::unique_ptr<Window> window;
  if (options.window) {
    std::string error;
    window = Window::Open("launcher", options.width, options.height, error);
    if (!window) {
      std::cerr << "launcher run: --window: " << error << "\n";
      return 1;
    }
  }
  if (options.record) std::filesystem::create_directories(*options.record);
  auto sink = PrintLogToTerminal();
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  if (options.watch) return WatchLoop(options, app, window.get(), [] { return interrupted.load(); });
  RunApp(options, app, window.get(), {});
  return 0;
}

AppRunEnd RunApp(const RunOptions& options, const std::filesystem::path& app, Window* window,
                 const std::function<bool(std::int64_t frame)>& afterFrame) {
  engine::EngineConfig config;
  config.appFolder = app;
  config.screenWidth = options.width;
  config.screenHeight = options.height;
  engine::Engine engine(config);
  // The boot scene: one object carrying the boot controller.
  engine::SceneManager::AddToBuild("Boot", [] { engine::SceneObject::Create("Main").AddComponent<MainScene>(); });
  engine.Boot();
  // The entry module starts in the first frame, so lines run after it can use what the game registers.
  std::vector<std::string> lines = options.exec;
  if (options.remote) lines.insert(lines.begin(), "remote");
  bool linesRun = false;

  using Clock = std::chrono::steady_clock;
  const auto frameTime = std::chrono::duration<double>(1.0 / (options.fps > 0 ? options.fps : 60));
  // Pictures written to files come from a steady clock, one frame time per frame, without waiting.
  const bool offline = !window && (options.record || options.screenshot);
  const bool drawing = window || options.record || options.screenshot;
  engine::render::Renderer renderer;
  engine::render::Framebuffer picture(options.width, options.height);
  auto last = Clock::now();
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
    if (!linesRun) RunConsoleLines(lines), linesRun = true;
    if (drawing) renderer.Render(picture);
    if (window) window->Present(picture);
    if (options.record) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06lld.png", static_cast<long long>(frame));
      engine::render::WritePng(*options.record / name, picture);
    }
    if (afterFrame && !afterFrame(frame)) {
      end = AppRunEnd::Stopped;
      break;
    }
    if (!offline) std::this_thread::sleep_until(now + std::chrono::duration_cast<Clock::duration>(frameTime));
  }
  if (!linesRun) RunConsoleLines(lines);
  if (options.screenshot) engine::render::WritePng(*options.screenshot, picture);
  engine.Shutdown();
  return end;
}

}  // namespace launcher
