// `launcher run --watch MODULE`, the development loop. The module's folder is watched with
// inotify, because a linker either writes a new file and renames it over the old one or
// truncates the old one and writes it again in pieces. A change is taken once the file has been
// quiet for kQuiet and its bytes pass the module-image check, so a half-written file is never
// loaded. A good build is packed into the app folder and the app reboots: the engine run ends,
// the shell forgets what the run left class-wide, and a fresh run boots through the boot scene,
// with the same window and terminal. A file that is no module is reported and the current run
// goes on; a build that fails to boot is reported and its run goes on without a game. Either
// way the loop waits for the next build.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Main/AMComm/Crc32.h"
#include "Main/ModuleResource.h"
#include "Main/Reboot.h"
#include "Streams.h"
#include "Subcommand.h"
#include "Window.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "runtime/ModuleImage.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

/// How long a changed file must stay unchanged before it is read.
constexpr auto kQuiet = std::chrono::milliseconds(100);

/// Changes of one file, seen through inotify on its folder (the file itself may be replaced).
class FileWatch {
 public:
  explicit FileWatch(const fs::path& file) : name_(file.filename().string()) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw engine::Error(std::string("cannot watch files: ") + std::strerror(errno));
    const auto folder = file.parent_path();
    constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
    if (::inotify_add_watch(fd_, folder.c_str(), kChanges) < 0) {
      const int error = errno;
      ::close(fd_);
      throw engine::Error("cannot watch " + folder.string() + ": " + std::strerror(error));
    }
  }
  ~FileWatch() { ::close(fd_); }
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  /// Reads the events that have come; true when one of them was about the file.
  bool Drain() {
    bool changed = false;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) return changed;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->len > 0 && name_ == event->name) changed = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }
  /// Waits up to `timeout` for an event.
  void Wait(std::chrono::milliseconds timeout) const {
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(timeout.count()));
  }

 private:
  std::string name_;
  int fd_ = -1;
};

/// A build of the module: its bytes and what the terminal calls it.
struct Build {
  engine::Bytes bytes;
  std::string name;  // the bytes' CRC-32 and the file's modification time: "3f2a9c1e, written 14:03:22"
};

std::string NameOf(const fs::path& file, std::span<const std::uint8_t> bytes) {
  char name[64];
  std::snprintf(name, sizeof name, "%08x", bytes.empty() ? 0u : Main::AMComm::Crc32::GetBytesCRC32(bytes));
  std::string text = name;
  struct stat status {};
  std::tm local{};
  if (::stat(file.c_str(), &status) == 0 && ::localtime_r(&status.st_mtim.tv_sec, &local) != nullptr &&
      std::strftime(name, sizeof name, "%H:%M:%S", &local) > 0)
    text += std::string(", written ") + name;
  return text;
}

/// The file's build when it is a module for this machine; otherwise says why not and gives none.
std::optional<Build> ReadBuild(const fs::path& file) {
  if (::access(file.c_str(), R_OK) != 0) {
    std::cerr << "[watch] " << file.string() << " cannot be read; waiting for the next build\n";
    return std::nullopt;
  }
  engine::Bytes bytes;
  try {
    bytes = ReadBoundedFile(file, Main::ModuleResource::kLargestModule, "module");
  } catch (const engine::Error& error) {
    std::cerr << "[watch] " << error.what() << "; waiting for the next build\n";
    return std::nullopt;
  }
  Build build{std::move(bytes), {}};
  build.name = NameOf(file, build.bytes);
  if (auto problem = runtime::CheckModuleImage(build.bytes)) {
    std::cerr << "[watch] build " << build.name << " is not a module: " << *problem << "; waiting for the next build\n";
    return std::nullopt;
  }
  return build;
}

}  // namespace

void WatchLoop(const RunOptions& options, const fs::path& app, Window* window,
               const std::function<bool()>& interrupted) {
  const fs::path module = fs::absolute(*options.watch);
  std::unique_ptr<FileWatch> watch;
  try {
    watch = std::make_unique<FileWatch>(module);
  } catch (const std::exception& error) {
    throw Failure(error.what(), "--watch");
  }
  // The boot controller's chain runs in the first frame's start callbacks, and its failure (the
  // entry module did not load, or its entry point raised) is raised as an unhandled error in the
  // second frame. Errors of the first frame's --exec lines are not the build's.
  int unhandled = 0;
  auto errors =
      engine::Log::Subscribe([&unhandled](const std::string&, const engine::StackTrace&, engine::LogType type) {
        if (type == engine::LogType::Exception) ++unhandled;
      });

  std::optional<Clock::time_point> changedAt;  // the latest change not yet taken
  Clock::time_point takenAt = Clock::now();
  std::optional<Build> next = ReadBuild(module);
  const auto frameTime = std::chrono::milliseconds(static_cast<int>(1000.0 / (options.fps > 0 ? options.fps : 60)));
  // A new good build, once the file has been quiet long enough; bad ones are reported.
  auto takeBuild = [&] {
    const auto now = Clock::now();
    if (watch->Drain()) changedAt = now;
    if (!changedAt || now - *changedAt < kQuiet) return false;
    changedAt.reset();
    next = ReadBuild(module);
    takenAt = now;
    return next.has_value();
  };

  while (!interrupted()) {
    if (!next) {
      // Nothing to boot: keep the window answering and wait for a build.
      if (window && !window->PumpEvents()) return;
      watch->Wait(changedAt ? std::min(frameTime, kQuiet) : frameTime);
      takeBuild();
      continue;
    }
    const Build build = std::move(*next);
    next.reset();
    bool told = false;
    Clock::time_point firstFrame{};
    auto tell = [&] {
      told = true;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(firstFrame - takenAt).count();
      if (unhandled == 0)
        std::cout << "[watch] build " << build.name << " booted in " << ms << " ms" << std::endl;
      else
        std::cerr << "[watch] build " << build.name
                  << " failed to boot (the cause and the error are above); waiting for the next build" << std::endl;
    };
    AppRunEnd end = AppRunEnd::Stopped;
    try {
      PackEntryModule(app, build.bytes);
      BootLog bootLog;  // a failed boot's cause comes first, as with `run`
      end = RunApp(
          options, app, window,
          [&](std::int64_t frame) {
            if (frame == 0) {
              firstFrame = Clock::now();
              unhandled = 0;
            } else if (frame == 1) {
              tell();
            }
            return !takeBuild();
          },
          &bootLog);
    } catch (const std::exception& error) {
      std::cerr << "[watch] build " << build.name << " could not run: " << error.what()
                << "; waiting for the next build\n";
      told = true;
    }
    if (!told && firstFrame != Clock::time_point{}) tell();
    Main::ForgetEndedRun();
    if (end == AppRunEnd::Interrupted || end == AppRunEnd::WindowClosed) break;
    if (end == AppRunEnd::Quit) std::cout << "[watch] the app quit; waiting for the next build" << std::endl;
  }
}

}  // namespace launcher
