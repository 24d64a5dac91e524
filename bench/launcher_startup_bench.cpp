// The host's start-up, measured from outside: `launcher --help` and `launcher run --frames 1`, each
// spawned as a child process with its output thrown away. When TESSERA_BASELINE_LAUNCHER names an
// older build's `launcher`, that one runs beside it in the same way, and the ratio of the best
// times is printed. It also counts the shared objects that `launcher --help` maps: the dynamic
// loader itself, the kernel's vDSO, and every object the loader reports generating a link map for
// (LD_DEBUG=files), which covers those opened at run time as well as those linked; the program
// itself is not counted.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kRunGoal = 0.40;
constexpr int kHelpObjectsGoal = 20;

/// A state folder of its own for each build, so the sample app one lays out is not the other's.
struct StateFolders {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tessera-startup-bench-" + std::to_string(::getpid()));
  ~StateFolders() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

StateFolders& States() {
  static StateFolders folders;
  return folders;
}

/// Runs `program` with `args` and `extraEnvironment`; standard output goes to /dev/null and
/// standard error to `errorFile` (or /dev/null). The exit status, -1 when it did not exit.
int Spawn(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnvironment, const std::string& errorFile = "/dev/null") {
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = extraEnvironment;
  std::vector<char*> envp;
  for (auto& entry : envStrings) envp.push_back(entry.data());
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Host {
  std::string label;  // "new" or "baseline"
  std::string program;
  std::vector<std::string> Environment() const {
    return {"XDG_STATE_HOME=" + (States().root / label).string(), "NO_COLOR=1"};
  }
};

/// The shared objects `launcher --help` maps, by name; empty when they could not be listed.
std::vector<std::string> HelpObjects(const Host& host) {
  const std::string log = (States().root / (host.label + "-loader.txt")).string();
  std::vector<std::string> environment = host.Environment();
  environment.push_back("LD_DEBUG=files");
  if (Spawn(host.program, {"--help"}, environment, log) != 0) return {};
  std::FILE* file = std::fopen(log.c_str(), "r");
  if (file == nullptr) return {};
  // The dynamic loader maps itself, and the kernel maps the vDSO into every process (as into this one).
  std::vector<std::string> objects{"(dynamic loader)"};
  if (::getauxval(AT_SYSINFO_EHDR) != 0) objects.emplace_back("(vDSO)");
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    const std::string_view text(line);
    const auto name = text.find("file=");
    if (name == std::string_view::npos || text.find("generating link map") == std::string_view::npos) continue;
    const auto end = text.find_first_of(" ;", name);
    objects.emplace_back(text.substr(name + 5, end - name - 5));
  }
  std::fclose(file);
  return objects;
}

void RunHost(benchmark::State& state, const Host& host, const std::vector<std::string>& args) {
  const auto environment = host.Environment();
  for (auto _ : state) {
    if (Spawn(host.program, args, environment) != 0) {
      state.SkipWithError((host.program + " failed").c_str());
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
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        best[run.run_name.function_name] =
            std::min(best.count(run.run_name.function_name) != 0 ? best[run.run_name.function_name]
                                                                 : std::numeric_limits<double>::infinity(),
                     run.GetAdjustedRealTime());
    }
  }
  std::map<std::string, double> best;  // milliseconds, the best repetition
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<Host> hosts{{"new", TESSERA_LAUNCHER}};
  if (const char* baseline = std::getenv("TESSERA_BASELINE_LAUNCHER"); baseline != nullptr && *baseline != '\0') {
    hosts.push_back({"baseline", baseline});
  }
  for (const Host& host : hosts) {
    // The first run lays out the sample app; the ones measured find it in place, as a user's do.
    if (Spawn(host.program, {"run", "--frames", "1"}, host.Environment()) != 0) {
      std::fprintf(stderr, "%s run --frames 1 failed\n", host.program.c_str());
      return 1;
    }
    for (const auto& [name, args] : {std::pair<std::string, std::vector<std::string>>{"help", {"--help"}},
                                     {"run_frames_1", {"run", "--frames", "1"}}}) {
      benchmark::RegisterBenchmark(("BM_Launcher_" + name + "/" + host.label).c_str(),
                                   [host, args](benchmark::State& state) { RunHost(state, host, args); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Repetitions(5)
          ->ComputeStatistics("min", Best);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n");
  for (const Host& host : hosts) {
    const std::vector<std::string> objects = HelpObjects(host);
    const int count = static_cast<int>(objects.size());
    std::printf("launcher --help (%s): %d shared objects mapped (goal <= %d; %s)\n", host.label.c_str(), count,
                kHelpObjectsGoal,
                host.label == "new" ? (count >= 1 && count <= kHelpObjectsGoal ? "met" : "MISSED") : "anchor");
    std::string names;
    for (const auto& name : objects) names += (names.empty() ? "  " : ", ") + name;
    std::printf("%s\n", names.c_str());
  }
  for (const char* name : {"BM_Launcher_help", "BM_Launcher_run_frames_1"}) {
    const std::string mine = std::string(name) + "/new";
    const std::string theirs = std::string(name) + "/baseline";
    if (reporter.best.count(mine) == 0) continue;
    if (reporter.best.count(theirs) == 0) {
      std::printf("%-28s best %.2f ms (set TESSERA_BASELINE_LAUNCHER to an older build's launcher for the ratio)\n",
                  mine.c_str(), reporter.best[mine]);
      continue;
    }
    const double ratio = reporter.best[mine] / reporter.best[theirs];
    const bool goal = std::string(name) == "BM_Launcher_run_frames_1";
    std::printf("%-28s best %.2f ms vs baseline %.2f ms: %.2f x its time", mine.c_str(), reporter.best[mine],
                reporter.best[theirs], ratio);
    if (goal) std::printf(" (goal <= %.2f; %s)", kRunGoal, ratio <= kRunGoal ? "met" : "MISSED");
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
