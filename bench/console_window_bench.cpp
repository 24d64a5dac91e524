// One frame of the console with its window open on a full page (about 9999 characters), with
// nothing logged and with 100 messages logged in that frame, for several queue lengths, and the
// same frame with a type filter on (the queue and the new messages alternate between two types,
// the filter shows one). Goals: an idle frame does not rebuild the page text (redraws per frame =
// 0); a frame with new messages costs the same whatever the queue's length (the ratio printed at
// the end is near 1); with the filter it costs within 1.5x of the same frame without, at 2,001 and
// at 100,001 messages held.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchEngine.h"
#include "Debuger/Console.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/ConsoleWindow.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace {

using Zelvane::Debuger::Console;

const std::string kText(96, 'x');  // with its time stamp and tags about 130 characters
constexpr float kFrame = 1.0f / 60.0f;

engine::Engine& Engine() { return BenchEngine("tessera-console-window-bench"); }

/// Logs one message of the two types that the queues alternate.
void LogOne(int i) {
  if (i % 2 == 0) {
    Console::Log(kText, "");
  } else {
    Console::LogWarning(kText, "");
  }
}

/// The console with its window open on the last, full page of a queue held at `queueLength`,
/// showing the type `filter` (-1: every type).
Console& OpenConsole(int queueLength, std::int32_t filter = -1) {
  engine::Engine& engine = Engine();
  Console& console = *Console::Instance();
  Console::SetIsOpen(false);
  Console::maxLinesForDisplay = queueLength - 1;  // a queue keeps one more than its limit
  Console::Clear();
  for (int i = 0; i < queueLength; ++i) LogOne(i);
  console.SetShowMessageType(filter);
  Console::SetIsOpen(true);
  engine.Step(kFrame);
  return console;
}

void BM_IdleFrame(benchmark::State& state) {
  engine::Engine& engine = Engine();
  Console& console = OpenConsole(2001);
  const auto redraws = Zelvane::Debuger::ConsoleSinks::Of(console)->Window()->redrawCount;
  for (auto _ : state) engine.Step(kFrame);
  state.counters["page_chars"] = static_cast<double>(console.PageText().size());
  state.counters["redraws_per_frame"] =
      static_cast<double>(Zelvane::Debuger::ConsoleSinks::Of(console)->Window()->redrawCount - redraws) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleFrame);

void FrameWith100Messages(engine::Engine& engine) {
  for (int i = 0; i < 100; ++i) LogOne(i);
  engine.Step(kFrame);
}

/// Arguments: messages held, type filter.
void BM_FrameWith100Messages(benchmark::State& state) {
  engine::Engine& engine = Engine();
  Console& console = OpenConsole(static_cast<int>(state.range(0)), static_cast<std::int32_t>(state.range(1)));
  for (auto _ : state) FrameWith100Messages(engine);
  state.SetItemsProcessed(state.iterations() * 100);
  if (console.endMsgIndex != console.maxMsgCount - 1 || console.beginMsgIndex < 1)
    state.SkipWithError("the page is not the view's last full page");
}
BENCHMARK(BM_FrameWith100Messages)
    ->ArgNames({"held", "filter"})
    ->Args({201, -1})
    ->Args({2001, -1})
    ->Args({2001, 1})
    ->Args({10001, -1})
    ->Args({10001, 1})
    ->Args({100001, -1})
    ->Args({100001, 1})
    ->Unit(benchmark::kMicrosecond);

/// Best mean seconds of a frame with 100 new messages, at a queue length and filter, over rounds
/// of `frames` frames.
double SecondsPerFrame(int queueLength, std::int32_t filter = -1) {
  engine::Engine& engine = Engine();
  OpenConsole(queueLength, filter);
  constexpr int kFrames = 50;
  double best = 1e300;
  for (int round = 0; round < 8; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) FrameWith100Messages(engine);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double shortQueue = SecondsPerFrame(201);
  const double longQueue = SecondsPerFrame(2001);
  std::printf("frame with 100 messages: queue 201: %.1f us, queue 2001: %.1f us, ratio %.2f\n", shortQueue * 1e6,
              longQueue * 1e6, longQueue / shortQueue);
  // The filtered and unfiltered frames measured one after the other at each length, so that a
  // slow stretch of the machine falls on both.
  for (const int held : {2001, 10001, 100001}) {
    const double plain = SecondsPerFrame(held);
    const double filtered = SecondsPerFrame(held, 1);
    const bool goal = held == 2001 || held == 100001;
    std::printf("frame with 100 messages, %d held: filtered %.1f us, unfiltered %.1f us, ratio %.2f%s\n", held,
                filtered * 1e6, plain * 1e6, filtered / plain,
                goal ? (filtered / plain <= 1.5 ? "  goal <= 1.5 met" : "  goal <= 1.5 missed") : "");
  }
  Console::SetIsOpen(false);
  benchmark::Shutdown();
  return 0;
}
