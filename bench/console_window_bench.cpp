// One frame of the console with its window open on a full page (about 9999 characters), with
// nothing logged and with 100 messages logged in that frame, for two queue lengths. Goals: an idle
// frame does not rebuild the page text (redraws per frame = 0); a frame with new messages costs the
// same whatever the queue's length (the ratio printed at the end is near 1).
#include <benchmark/benchmark.h>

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

/// The console with its window open on the last, full page of a queue held at `queueLength`.
Console& OpenConsole(int queueLength) {
  engine::Engine& engine = Engine();
  Console& console = *Console::Instance();
  Console::maxLinesForDisplay = queueLength - 1;  // a queue keeps one more than its limit
  Console::Clear();
  for (int i = 0; i < queueLength; ++i) Console::Log(kText, "");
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
  for (int i = 0; i < 100; ++i) Console::Log(kText, "");
  engine.Step(kFrame);
}

void BM_FrameWith100Messages(benchmark::State& state) {
  engine::Engine& engine = Engine();
  OpenConsole(static_cast<int>(state.range(0)));
  for (auto _ : state) FrameWith100Messages(engine);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FrameWith100Messages)->Arg(201)->Arg(2001)->Unit(benchmark::kMicrosecond);

/// Mean seconds of a frame with 100 new messages, at a queue length.
double SecondsPerFrame(int queueLength) {
  engine::Engine& engine = Engine();
  OpenConsole(queueLength);
  constexpr int kFrames = 200;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) FrameWith100Messages(engine);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kFrames;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double shortQueue = SecondsPerFrame(201);
  const double longQueue = SecondsPerFrame(2001);
  std::printf("frame with 100 messages: queue 201: %.1f us, queue 2001: %.1f us, ratio %.2f\n", shortQueue * 1e6,
              longQueue * 1e6, longQueue / shortQueue);
  Console::SetIsOpen(false);
  benchmark::Shutdown();
  return 0;
}
