// Sustained entries per second into the log file, beside spdlog's asynchronous file logger
// writing the same 80-byte entries in the same run. Each run queues a burst of entries and ends
// when the writer has put all of them in the log files, 20000 a file (stopping writes what is
// queued).
//
// Then the same burst from 1 and from 4 producing threads (each adds its share), beside the floor:
// one thread copying the same entries, each with its line feed, into a 256 KiB block and writing
// each full block with write() into one new file, closed at the end. The floor's thread runs at
// the log file's writer's priority (nice 19), as the write() calls of the log file do, so that
// a loaded machine slows both alike. The floor does less than the log file has to (no other
// thread, no order to keep across threads, no bound, no counting, one file), so 1.0x means the
// producers and the writer together cost no more than copying the text once and writing it. The
// buffered stdio stream (fwrite) is shown too, as the floor most loggers are measured against.
// Removing the files of the run before is not timed, for any of them.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Debuger/AsyncLog.h"

namespace {

namespace fs = std::filesystem;
constexpr int kEntries = 500000;
double ourRate = 0;
double anchorRate = 0;
double producerRates[5] = {};
double floorRate = 0;
double fwriteRate = 0;

const std::string& Entry() {
  static const std::string entry = [] {
    std::string text = "<color=#FFFFFF>[12:00:01] player 1234 bought item 5678 for 90 gold</color>\n";
    text.resize(79, '.');
    return text;  // 79 bytes and the writer's line feed: 80 in the file
  }();
  return entry;
}

fs::path BenchFolder(const char* name) {
  const fs::path folder = fs::temp_directory_path() / ("tessera-logbench-" + std::to_string(::getpid())) / name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

void BM_AsyncLogFile(benchmark::State& state) {
  const fs::path folder = BenchFolder("ours");
  for (auto _ : state) {
    fs::remove_all(folder);
    Zelvane::Debuger::AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    for (int i = 0; i < kEntries; ++i) file.AddToAsyncWriteBuff(Entry());
    file.StopAsyncWriteLog();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  fs::remove_all(folder);
}

void BM_SpdlogAsyncFile(benchmark::State& state) {
  const fs::path folder = BenchFolder("spdlog");
  const std::string line = Entry();
  for (auto _ : state) {
    spdlog::init_thread_pool(8192, 1);
    auto logger =
        spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", (folder / "bench.log").string(), true);
    logger->set_pattern("%v");
    for (int i = 0; i < kEntries; ++i) logger->info(line);
    spdlog::shutdown();  // waits until the queue is written
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  fs::remove_all(folder);
}

void BM_LogFileProducers(benchmark::State& state) {
  const fs::path folder = BenchFolder("producers");
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    state.ResumeTiming();
    Zelvane::Debuger::AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
      producers.emplace_back([&file, share = kEntries / threads] {
        for (int i = 0; i < share; ++i) file.AddToAsyncWriteBuff(Entry());
      });
    for (auto& producer : producers) producer.join();
    file.StopAsyncWriteLog();
    state.PauseTiming();
    // The same bytes as the floor's, or the ratio means nothing.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
    state.ResumeTiming();
    if (bytes != static_cast<std::uintmax_t>(kEntries / threads * threads) * (Entry().size() + 1)) {
      state.SkipWithError("the log files do not hold every entry");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * (kEntries / threads) * threads);
  fs::remove_all(folder);
}

void BM_FwriteFloor(benchmark::State& state) {
  const fs::path folder = BenchFolder("floor");
  const std::string line = Entry() + "\n";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder / "floor.log");  // a new file, as the log file's are
    state.ResumeTiming();
    std::FILE* out = std::fopen((folder / "floor.log").c_str(), "w");
    if (out == nullptr) {
      state.SkipWithError("cannot open the floor's file");
      break;
    }
    std::setvbuf(out, nullptr, _IOFBF, std::size_t{256} << 10);
    for (int i = 0; i < kEntries; ++i) std::fwrite(line.data(), 1, line.size(), out);
    std::fclose(out);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  fs::remove_all(folder);
}

void BM_BlockWriteFloor(benchmark::State& state) {
  const fs::path folder = BenchFolder("block");
  const std::string& entry = Entry();
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
  const auto flush = [&](int fd, std::size_t bytes) {
    for (std::size_t done = 0; done < bytes;) {
      const ssize_t n = ::write(fd, block.get() + done, bytes - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  };
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder / "floor.log");  // a new file, as the log file's are
    state.ResumeTiming();
    const char* failure = nullptr;
    std::thread([&] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
      const int fd = ::open((folder / "floor.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) {
        failure = "cannot open the floor's file";
        return;
      }
      std::size_t used = 0;
      bool ok = true;
      for (int i = 0; i < kEntries && ok; ++i) {
        if (kBlock - used < entry.size() + 1) {
          ok = flush(fd, used);
          used = 0;
        }
        std::memcpy(block.get() + used, entry.data(), entry.size());
        block[used + entry.size()] = '\n';
        used += entry.size() + 1;
      }
      ok = ok && flush(fd, used);
      ::close(fd);
      if (!ok) failure = "cannot write the floor's file";
    }).join();
    if (failure != nullptr) {
      state.SkipWithError(failure);
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  fs::remove_all(folder);
}

/// Keeps the items-per-second figure of each run for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      const auto rate = run.counters.find("items_per_second");
      if (rate == run.counters.end()) continue;
      if (run.benchmark_name().starts_with("BM_AsyncLogFile")) ourRate = rate->second;
      if (run.benchmark_name().starts_with("BM_SpdlogAsyncFile")) anchorRate = rate->second;
      if (run.benchmark_name().starts_with("BM_LogFileProducers/1/")) producerRates[1] = rate->second;
      if (run.benchmark_name().starts_with("BM_LogFileProducers/4/")) producerRates[4] = rate->second;
      if (run.benchmark_name().starts_with("BM_FwriteFloor")) fwriteRate = rate->second;
      if (run.benchmark_name().starts_with("BM_BlockWriteFloor")) floorRate = rate->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_AsyncLogFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_SpdlogAsyncFile)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_LogFileProducers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_BlockWriteFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FwriteFloor)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (anchorRate > 0)
    std::printf("log file: %.0f entries/s, spdlog async file: %.0f entries/s, ratio %.2fx (goal >= 1x)\n", ourRate,
                anchorRate, ourRate / anchorRate);
  for (const int threads : {1, 4}) {
    if (producerRates[threads] <= 0) continue;
    if (floorRate > 0)
      std::printf(
          "log file, %d producer%s: %.0f entries/s, memcpy+write() floor: %.0f entries/s, ratio %.2fx (goal >= 0.8x)\n",
          threads, threads == 1 ? "" : "s", producerRates[threads], floorRate, producerRates[threads] / floorRate);
    if (fwriteRate > 0)
      std::printf("log file, %d producer%s: fwrite floor: %.0f entries/s, ratio %.2fx\n", threads,
                  threads == 1 ? "" : "s", fwriteRate, producerRates[threads] / fwriteRate);
  }
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("tessera-logbench-" + std::to_string(::getpid())), ignored);
  benchmark::Shutdown();
  return 0;
}
