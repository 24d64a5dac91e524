// `launcher transition` run in process, its ticks written to a stream that formats them and
// drops them, timed per block of the grid at a narrow width and at wide ones up to the widest the
// command takes. Goal: the time per block at widths 60, 120 and 240 (2,135, 8,349 and 33,017
// blocks) each within 2x the time per block at width 10 (77 blocks), for every order, i.e. the
// command grows with the block count and not with its square.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "TransitionCommand.h"

namespace {

constexpr int kNarrow = 10;
constexpr int kWide[] = {60, 120, 240};
const std::vector<std::string> kOrders = {"CheckerBoard", "Spiral", "Random", "Diamond", "AllAtOnce"};

/// Takes every character and keeps none, so the command's formatting is timed but no output.
class DroppingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

/// The grid's block count, read from the command's own "covering N/TOTAL" lines.
int BlockCount(const launcher::TransitionOptions& options) {
  std::ostringstream out;
  launcher::RunTransitionLab(options, out);
  const std::string text = out.str();
  const std::regex covering("covering [0-9]+/([0-9]+)");
  int blocks = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), covering), end; it != end; ++it)
    blocks = std::max(blocks, std::stoi((*it)[1]));
  return blocks;
}

void BM_Transition(benchmark::State& state, const std::string& order) {
  launcher::TransitionOptions options;
  options.order = order;
  options.width = static_cast<int>(state.range(0));
  const int blocks = BlockCount(options);
  DroppingBuffer buffer;
  std::ostream out(&buffer);
  for (auto _ : state) launcher::RunTransitionLab(options, out);
  state.counters["blocks"] = blocks;
  state.counters["per_block"] = benchmark::Counter(
      static_cast<double>(blocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/// Prints as usual and keeps each run's best time per block by order and width.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto perBlock = run.counters.find("per_block");
      if (perBlock == run.counters.end()) continue;
      // The best repetition: a neighbour on this shared machine only ever slows a run.
      auto [it, fresh] = perBlock_[run.run_name.function_name].try_emplace(run.run_name.args, perBlock->second);
      if (!fresh) it->second = std::min(it->second, static_cast<double>(perBlock->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  /// Seconds per block, or 0 when the run is missing.
  double PerBlock(const std::string& name, int width) const {
    const auto byName = perBlock_.find(name);
    if (byName == perBlock_.end()) return 0;
    const auto byWidth = byName->second.find(std::to_string(width));
    return byWidth == byName->second.end() ? 0 : byWidth->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> perBlock_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const auto& order : kOrders) {
    benchmark::RegisterBenchmark(("transition/" + order).c_str(), BM_Transition, order)
        ->Arg(kNarrow)
        ->Arg(kWide[0])
        ->Arg(kWide[1])
        ->Arg(kWide[2])
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n");  // the console reporter leaves its colour reset for the next line
  for (const auto& order : kOrders) {
    const std::string name = "transition/" + order;
    const double narrow = reporter.PerBlock(name, kNarrow);
    for (const int width : kWide) {
      const double wide = reporter.PerBlock(name, width);
      if (narrow <= 0 || wide <= 0) continue;  // filtered out or failed
      const double ratio = wide / narrow;
      std::printf("ratio %s per block, width %d / width %d: %.2f (%.2f us vs %.2f us)  goal <= 2 %s\n", order.c_str(),
                  width, kNarrow, ratio, wide * 1e6, narrow * 1e6, ratio <= 2.0 ? "met" : "missed");
    }
  }
  return 0;
}
