// What stacks cost, side by side with the same work without them; each ratio is of the best of five
// repetitions.
//
// 1. A log call: `Log::Info` (which captures its stack) against `Log::Write` of the same entry with
//    no stack, both twenty frames deep and delivered to a subscriber that keeps the entry as the
//    host's terminal sink does (it reads the text of exceptions only). A third row has a subscriber
//    that asks for every entry's text, as the console does: its frames are named once, then the text
//    is made from what was named.
// 2. `launcher run --frames 1`, spawned as a child, against the same run with every separate debug
//    file hidden: the child gets a mount namespace of its own with an empty tmpfs over
//    /usr/lib/debug (where the distribution's debug packages, such as libc6-dbg, install), and no
//    DEBUGINFOD_URLS. Every child, hidden or not, is made in a namespace of its own, so both pay the
//    same for it; the run that is not hidden has DEBUGINFOD_URLS pointing at a closed local port,
//    which would show if the download client were ever asked. Two apps: the sample (which shows no
//    stack) and one whose entry module throws (whose stack is printed, naming frames in the engine,
//    the shell, the module and the C library). A last row opts in to separate debug files
//    (TESSERA_STACK_DEBUG_FILES=1) for what they would cost; it has no goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "engine/Log.h"

namespace {

constexpr double kLogGoal = 1.5;
constexpr double kRunGoal = 1.3;
constexpr int kDepth = 20;

std::size_t kept = 0;

engine::Connection HostLikeSink(bool text) {
  return engine::Log::Subscribe([text](const std::string& condition, const engine::StackTrace& stack, engine::LogType) {
    kept += condition.size();
    if (text) kept += stack.Text().size();
  });
}

template <typename Call>
[[gnu::noinline]] void Deep(int depth, const Call& call) {
  if (depth == 0) {
    call();
  } else {
    Deep(depth - 1, call);
  }
  benchmark::ClobberMemory();  // not a tail call: every level keeps its frame
}

void BM_LogCall_WithoutStack(benchmark::State& state) {
  BenchEngine("tessera-stack-bench");
  auto sink = HostLikeSink(false);
  for (auto _ : state) Deep(kDepth, [] { engine::Log::Write(engine::LogType::Log, "a line", engine::StackTrace()); });
}
BENCHMARK(BM_LogCall_WithoutStack)->Repetitions(5);

void BM_LogCall_WithStack(benchmark::State& state) {
  BenchEngine("tessera-stack-bench");
  auto sink = HostLikeSink(false);
  for (auto _ : state) Deep(kDepth, [] { engine::Log::Info("a line"); });
}
BENCHMARK(BM_LogCall_WithStack)->Repetitions(5);

void BM_LogCall_WithStackText(benchmark::State& state) {
  BenchEngine("tessera-stack-bench");
  auto sink = HostLikeSink(true);
  for (auto _ : state) Deep(kDepth, [] { engine::Log::Info("a line"); });
}
BENCHMARK(BM_LogCall_WithStackText)->Repetitions(5);

// ---------------------------------------------------------------------------------------------

struct Folders {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tessera-stack-bench-" + std::to_string(::getpid()));
  ~Folders() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

Folders& Scratch() {
  static Folders folders;
  return folders;
}

/// The child's own mount namespace (made in a user namespace when not root); with `hide`, an empty
/// tmpfs over /usr/lib/debug. False when the system allows neither.
bool EnterOwnNamespace(bool hide) {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto write = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      return static_cast<bool>(out.flush());
    };
    write("/proc/self/setgroups", "deny");
    if (!write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (!hide) return true;
  std::error_code ignored;
  if (!std::filesystem::is_directory("/usr/lib/debug", ignored)) return true;  // nothing to hide
  return ::mount("tmpfs", "/usr/lib/debug", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=4k") == 0;
}

enum class Debug { Default, Hidden, Asked };

/// Runs the host with `args`; -1 when the child could not be set up or did not exit.
int RunHost(const std::vector<std::string>& args, Debug debug) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (!EnterOwnNamespace(debug == Debug::Hidden)) ::_exit(125);
    ::unsetenv("DEBUGINFOD_URLS");
    ::unsetenv("TESSERA_STACK_DEBUG_FILES");
    if (debug != Debug::Hidden) ::setenv("DEBUGINFOD_URLS", "http://127.0.0.1:9/", 1);
    if (debug == Debug::Asked) ::setenv("TESSERA_STACK_DEBUG_FILES", "1", 1);
    ::setenv("XDG_STATE_HOME", (Scratch().root / "state").c_str(), 1);
    ::setenv("NO_COLOR", "1", 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    std::vector<std::string> argStrings{TESSERA_LAUNCHER};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(TESSERA_LAUNCHER, argv.data());
    ::_exit(126);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

/// An app folder whose entry module throws from its entry point: its boot prints a stack.
std::filesystem::path ThrowingApp() {
  const auto app = Scratch().root / "throwing-app";
  const int status =
      RunHost({"pack", "--module", TESSERA_THROWING_MODULE, "--out", (app / "Resources").string()}, Debug::Default);
  if (status != 0) std::fprintf(stderr, "launcher pack failed (%d)\n", status);
  return app;
}

void RunFrames(benchmark::State& state, const std::vector<std::string>& args, Debug debug, int expected) {
  for (auto _ : state) {
    const int status = RunHost(args, debug);
    if (status == 125) {
      state.SkipWithError("no mount namespace for the child: debug files cannot be hidden here");
      return;
    }
    if (status != expected) {
      state.SkipWithError(("launcher exited with " + std::to_string(status)).c_str());
      return;
    }
  }
}

double Best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double time = run.GetAdjustedRealTime();
      best[name] = std::min(best.count(name) != 0 ? best[name] : std::numeric_limits<double>::infinity(), time);
    }
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The first run lays out the sample app; the ones measured find it in place, as a user's do.
  RunHost({"run", "--frames", "1"}, Debug::Default);
  const std::vector<std::string> throwing = {"run", "--frames", "1", "--app", ThrowingApp().string()};
  const std::vector<std::string> sample = {"run", "--frames", "1"};
  struct Row {
    const char* name;
    const std::vector<std::string>* args;
    Debug debug;
    int status;
  };
  const std::vector<Row> rows = {
      {"BM_Run_Sample/default", &sample, Debug::Default, 0},
      {"BM_Run_Sample/debug_files_hidden", &sample, Debug::Hidden, 0},
      {"BM_Run_ThrowingEntry/default", &throwing, Debug::Default, 1},
      {"BM_Run_ThrowingEntry/debug_files_hidden", &throwing, Debug::Hidden, 1},
      {"BM_Run_ThrowingEntry/debug_files_asked", &throwing, Debug::Asked, 1},
  };
  for (const Row& row : rows) {
    benchmark::RegisterBenchmark(row.name,
                                 [row](benchmark::State& state) { RunFrames(state, *row.args, row.debug, row.status); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ComputeStatistics("min", Best);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto ratio = [&](const std::string& mine, const std::string& anchor, double goal) {
    if (reporter.best.count(mine) == 0 || reporter.best.count(anchor) == 0) return;
    const double value = reporter.best[mine] / reporter.best[anchor];
    std::printf("%-40s %.2fx %s", mine.c_str(), value, anchor.c_str());
    if (goal > 0) std::printf(" (goal <= %.1fx; %s)", goal, value <= goal ? "met" : "MISSED");
    std::printf("\n");
  };
  std::printf("\n");
  ratio("BM_LogCall_WithStack", "BM_LogCall_WithoutStack", kLogGoal);
  ratio("BM_LogCall_WithStackText", "BM_LogCall_WithoutStack", 0);
  ratio("BM_Run_Sample/default", "BM_Run_Sample/debug_files_hidden", kRunGoal);
  ratio("BM_Run_ThrowingEntry/default", "BM_Run_ThrowingEntry/debug_files_hidden", kRunGoal);
  ratio("BM_Run_ThrowingEntry/debug_files_asked", "BM_Run_ThrowingEntry/debug_files_hidden", 0);
  std::printf("(%zu bytes kept)\n", kept);
  benchmark::Shutdown();
  return 0;
}
