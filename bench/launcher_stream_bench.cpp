// `launcher crc32`, `seal` and `open` on a large file (1 GiB; TESSERA_BENCH_MIB sets another size),
// each run as a child process whose peak resident memory comes from wait4's resource usage. Each
// is measured three ways: the file named on the command line (the streaming path), the same file
// on standard input, and the in-memory path (the whole file read, the library's byte-array call,
// the whole result written), which this program runs in a child of its own. After the table it
// prints the ratios side by side and whether the file path stayed under 32 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Main/AMComm/Crc32.h"
#include "Main/AMComm/Encrypt.h"
#include "engine/Files.h"

namespace {

using Main::AMComm::AES;
using Main::AMComm::Crc32;

constexpr double kPeakGoalMiB = 32;
const char* kPassword = "benchmark password";

struct Folder {
  Folder() : path(std::filesystem::temp_directory_path() / ("tessera-launcher-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

std::uint64_t Size() {
  const char* mib = std::getenv("TESSERA_BENCH_MIB");
  return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 1024) << 20;
}

struct Outcome {
  double seconds = 0;
  double peakMiB = 0;
  int status = -1;
};

/// Runs `argv` with standard input from `input` (or /dev/null) and standard output to `output`.
Outcome RunChild(const std::vector<std::string>& argv, const std::string& input, const std::string& output) {
  std::vector<char*> args;
  std::vector<std::string> copies = argv;
  for (auto& arg : copies) args.push_back(arg.data());
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Outcome outcome;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

struct Files {
  Folder folder;
  std::filesystem::path plain = folder.path / "plain";
  std::filesystem::path sealed = folder.path / "sealed";
  std::filesystem::path out = folder.path / "out";
  std::string self;

  Files() {
    // Random-looking content, written a mebibyte at a time.
    std::vector<std::uint8_t> block(1 << 20);
    std::mt19937_64 random(7);
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
    engine::AtomicFileWriter writer(plain);
    for (std::uint64_t written = 0; written < Size(); written += block.size()) {
      block[written % block.size()] ^= 0x5a;
      writer.Write(block);
    }
    writer.Commit();
    const Outcome sealing = RunChild(
        {TESSERA_LAUNCHER, "seal", plain.string(), "-o", sealed.string(), "--password", kPassword}, "", "/dev/null");
    if (sealing.status != 0) {
      std::fprintf(stderr, "could not seal the benchmark's file\n");
      std::exit(1);
    }
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

enum class Way { File, StandardInput, InMemory };

/// The child's command line and its standard input for `command` done the given way.
std::pair<std::vector<std::string>, std::string> Command(const std::string& command, Way way) {
  Files& f = TheFiles();
  const std::string input = command == "open" ? f.sealed.string() : f.plain.string();
  if (way == Way::InMemory) return {{f.self, "--in-memory", command, input, f.out.string()}, ""};
  const std::string named = way == Way::File ? input : "/dev/stdin";
  const std::string stdinFile = way == Way::File ? "" : input;
  if (command == "crc32" && way == Way::File) return {{TESSERA_LAUNCHER, "crc32", named}, ""};
  if (command == "crc32") return {{TESSERA_LAUNCHER, "crc32"}, stdinFile};  // no name: standard input
  return {{TESSERA_LAUNCHER, command, named, "-o", f.out.string(), "--password", kPassword}, stdinFile};
}

void BM_Command(benchmark::State& state, const std::string& command, Way way) {
  const auto [args, input] = Command(command, way);
  Outcome outcome;
  for (auto _ : state) {
    outcome = RunChild(args, input, "/dev/null");
    state.SetIterationTime(outcome.seconds);
  }
  if (outcome.status != 0) state.SkipWithError("the command failed");
  state.counters["peak_MiB"] = outcome.peakMiB;
  state.SetBytesProcessed(static_cast<std::int64_t>(Size()) * state.iterations());
}

// The in-memory path, as the host did it before it streamed: whole file in, whole result out.
int InMemory(const std::string& command, const std::string& input, const std::string& output) {
  const auto bytes = engine::ReadWholeFile(input);
  if (!bytes) return 1;
  const auto key = AES::GetKeyFromPassword(kPassword);
  if (command == "crc32") {
    std::printf("%s\n", Crc32::ToText(Crc32::GetBytesCRC32(std::span<const std::uint8_t>(*bytes))).c_str());
  } else if (command == "seal") {
    engine::WriteFileAtomically(output, AES::EncryptWithAes(*bytes, key));
  } else {
    const auto content = AES::DecryptWithAes(*bytes, key);
    if (!content) return 1;
    engine::WriteFileAtomically(output, *content);
  }
  return 0;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      results[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                       run.counters.count("peak_MiB") ? run.counters.at("peak_MiB").value : 0};
    }
  }
  std::map<std::string, std::pair<double, double>> results;  // time, peak
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--in-memory") return InMemory(argv[2], argv[3], argv[4]);
  TheFiles().self = std::filesystem::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  for (const char* command : {"crc32", "seal", "open"}) {
    for (const auto& [label, way] : {std::pair{"file", Way::File}, std::pair{"stdin", Way::StandardInput},
                                     std::pair{"in_memory", Way::InMemory}}) {
      benchmark::RegisterBenchmark(
          (std::string(command) + "/" + label).c_str(),
          [command = std::string(command), way = way](benchmark::State& state) { BM_Command(state, command, way); })
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%.0f MiB; the medians of three runs (time ratio below 1: the file path is faster)\n",
              static_cast<double>(Size()) / (1 << 20));
  for (const char* command : {"crc32", "seal", "open"}) {
    auto get = [&](const char* label) {
      return reporter.results[std::string(command) + "/" + label + "/iterations:1/repeats:3/manual_time_median"];
    };
    const auto [fileTime, filePeak] = get("file");
    const auto [stdinTime, stdinPeak] = get("stdin");
    const auto [memoryTime, memoryPeak] = get("in_memory");
    if (fileTime == 0 || stdinTime == 0 || memoryTime == 0) continue;
    std::printf(
        "%-6s file %7.0f ms %6.1f MiB | stdin %7.0f ms %6.1f MiB | in memory %7.0f ms %7.1f MiB | "
        "time x stdin %.2f, x in memory %.2f | peak x in memory %.3f | peak goal < %.0f MiB: %s\n",
        command, fileTime, filePeak, stdinTime, stdinPeak, memoryTime, memoryPeak, fileTime / stdinTime,
        fileTime / memoryTime, filePeak / memoryPeak, kPeakGoalMiB, filePeak < kPeakGoalMiB ? "met" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
