// The development loop's reboot against the host's cold start, both on the sample module. The
// reboot is timed from the moment a new build is renamed over the watched file to the moment the
// new module's entry point logs from its first frame (the quiet time that keeps partial writes
// out, about 100 ms, is part of it); the anchor is the sample's `launcher run --frames 1` from
// exec to exit.
// Goal: a reboot under 300 ms.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kEntryLine = "StartGame: the game has started";

const fs::path& Folder() {
  static const fs::path folder = [] {
    auto path = fs::temp_directory_path() / ("tessera-watch-bench-" + std::to_string(::getpid()));
    fs::create_directories(path / "app");
    fs::create_directories(path / "out");
    return path;
  }();
  return folder;
}

/// Starts the launcher with `arguments`; its standard output and error go to `outFd` (or nowhere).
pid_t StartLauncher(const std::vector<std::string>& arguments, int outFd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int none = ::open("/dev/null", O_RDWR);
    ::dup2(none, STDIN_FILENO);
    ::dup2(outFd >= 0 ? outFd : none, STDOUT_FILENO);
    ::dup2(outFd >= 0 ? outFd : none, STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(TESSERA_LAUNCHER)};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(TESSERA_LAUNCHER, argv.data());
    ::_exit(127);
  }
  return pid;
}

void BM_ColdStart(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t pid = StartLauncher({"run", "--frames", "1"}, -1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("launcher run --frames 1 failed");
  }
}

/// A watching host, its output read as it comes.
class WatchingHost {
 public:
  WatchingHost() {
    int fds[2];
    ::pipe2(fds, O_CLOEXEC);
    module_ = Folder() / "out" / "AssetManager.so";
    bytes_ = engine::ReadWholeFile(TESSERA_SAMPLE_MODULE).value_or(engine::Bytes{});
    engine::WriteFileAtomically(module_, bytes_);
    pid_ = StartLauncher({"run", "--watch", module_.string(), "--app", (Folder() / "app").string()}, fds[1]);
    ::close(fds[1]);
    fd_ = fds[0];
    WaitForBoot(1);
  }
  ~WatchingHost() {
    ::kill(pid_, SIGINT);
    ::waitpid(pid_, nullptr, 0);
    ::close(fd_);
  }

  /// A new build, written as a linker that renames does it; returns when it was renamed.
  Clock::time_point Replace() {
    const auto temporary = module_.string() + ".tmp";
    engine::WriteFileAtomically(temporary, bytes_);
    fs::rename(temporary, module_);
    return Clock::now();
  }
  /// Waits until the entry module has logged `boots` times and the host has said so; false on a timeout.
  bool WaitForBoot(int boots, Clock::time_point* entered = nullptr) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool entry = false;
    while (Clock::now() < deadline) {
      if (!entry && Count(kEntryLine) >= boots) {
        entry = true;
        if (entered) *entered = Clock::now();
      }
      if (entry && Count("[watch] build ") >= boots) return true;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<std::size_t>(n));
    }
    return false;
  }

 private:
  int Count(const std::string& text) const {
    int count = 0;
    for (auto at = output_.find(text); at != std::string::npos; at = output_.find(text, at + 1)) ++count;
    return count;
  }

  fs::path module_;
  engine::Bytes bytes_;
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string output_;
};

void BM_RebootAfterANewBuild(benchmark::State& state) {
  WatchingHost host;
  int boots = 1;
  for (auto _ : state) {
    const auto replaced = host.Replace();
    Clock::time_point entered{};
    if (!host.WaitForBoot(++boots, &entered)) {
      state.SkipWithError("the new build did not boot");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(entered - replaced).count());
  }
}

double coldStart = 0, reboot = 0;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      if (run.benchmark_name().starts_with("BM_ColdStart")) coldStart = seconds;
      if (run.benchmark_name().starts_with("BM_RebootAfterANewBuild")) reboot = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_ColdStart)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_RebootAfterANewBuild)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The sample app of `launcher run` is laid out here rather than in the user's state folder.
  ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (coldStart > 0 && reboot > 0)
    std::printf(
        "reboot after a new build: %.0f ms to the new module's first frame (goal < 300 ms); cold start "
        "(launcher run --frames 1): %.0f ms; ratio %.2f\n",
        reboot * 1e3, coldStart * 1e3, reboot / coldStart);
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
  benchmark::Shutdown();
  return 0;
}
