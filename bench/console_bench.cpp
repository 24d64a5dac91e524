// Console::Log of an 80-character text with the window closed and with it open (the page following
// the end), against spdlog's ring-buffer sink keeping as many entries and formatting each with a
// time stamp, in the same run. Goals: closed >= 1x spdlog's rate; open >= 0.5x the closed rate.
// Every queue is at its cap before timing starts, so each message also drops the oldest.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "BenchEngine.h"
#include "Debuger/Console.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace {

using Zelvane::Debuger::Console;

const std::string kText(80, 'x');
constexpr int kKept = 2001;  // what a console queue holds

engine::Engine& Engine() { return BenchEngine("tessera-console-bench"); }

void FillConsole() {
  Console::Clear();
  for (int i = 0; i < kKept; ++i) Console::Log(kText, "");
}

void BM_ConsoleLogClosed(benchmark::State& state) {
  Engine();
  Console::SetIsOpen(false);
  FillConsole();
  for (auto _ : state) benchmark::DoNotOptimize(Console::Log(kText, ""));
  state.SetItemsProcessed(state.iterations());
}

void BM_ConsoleLogOpen(benchmark::State& state) {
  Engine();
  FillConsole();
  Console::SetIsOpen(true);  // the view follows the end: every message recounts the last page
  for (auto _ : state) benchmark::DoNotOptimize(Console::Log(kText, ""));
  state.SetItemsProcessed(state.iterations());
  if (Console::Instance()->endMsgIndex != Console::Instance()->maxMsgCount - 1)
    state.SkipWithError("page left the end");
  Console::SetIsOpen(false);
}

void BM_SpdlogRingBuffer(benchmark::State& state) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(kKept);
  spdlog::logger logger("bench", sink);
  logger.set_pattern("[%H:%M:%S] %v");
  for (int i = 0; i < kKept; ++i) logger.info(kText);
  for (auto _ : state) {
    logger.info(kText);
    // The sink keeps raw entries and formats on reading; read each once so it is formatted.
    benchmark::DoNotOptimize(sink->last_formatted(1));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_SpdlogRingBuffer);
BENCHMARK(BM_ConsoleLogClosed);
BENCHMARK(BM_ConsoleLogOpen);

/// Prints as the console reporter does and keeps each run's items per second by name.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (const auto counter = run.counters.find("items_per_second"); counter != run.counters.end())
        rates_[run.run_name.function_name] = counter->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Rate(const std::string& name) const {
    const auto found = rates_.find(name);
    return found == rates_.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double spdlog = reporter.Rate("BM_SpdlogRingBuffer");
  const double closed = reporter.Rate("BM_ConsoleLogClosed");
  const double open = reporter.Rate("BM_ConsoleLogOpen");
  if (spdlog > 0 && closed > 0) std::printf("closed / spdlog ring buffer: %.2fx (goal >= 1x)\n", closed / spdlog);
  if (closed > 0 && open > 0) std::printf("open / closed: %.2fx (goal >= 0.5x)\n", open / closed);
  return 0;
}
