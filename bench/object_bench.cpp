// What making and unmaking objects costs per object as their number grows, and what a transition's
// change of grids costs against a frame that only draws.
//
// Objects: N root objects created, then destroyed one by one in creation order; one parent's N
// children destroyed one by one, and moved one by one to another parent; at N = 1k, 4k, 16k and
// 64k. Each time includes the end of the frame that follows (where destroyed entries leave the
// engine's list). Goal: destroying roots and destroying children each cost per object at 64k
// within 1.5x of their cost at 1k, i.e. linear in the objects destroyed.
//
// Grids: the transition grid at width 120 (8,349 blocks) and 240 (33,017) covering the view, then
// the frame that destroys it and builds the uncovering grid, against a frame that only steps and
// draws the grid half way through covering (the render benchmark's picture), each drawn at
// 1280 x 720 on one thread as the renderer's own figures are. Goal at width 120: the changing
// frame within 4x of the drawing one. A frame drawing the covered grid at rest is printed too.
//
// Each figure is the best of its repetitions (--benchmark_repetitions=N): a neighbour on a shared
// machine only ever makes a run slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "engine/Camera.h"
#include "engine/FindObjects.h"
#include "engine/SceneObject.h"
#include "engine/Sprite.h"
#include "engine/render/Framebuffer.h"
#include "engine/render/Renderer.h"

namespace {

using Clock = std::chrono::steady_clock;

engine::Engine& Bench() { return BenchEngine("tessera-object-bench"); }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

enum class Work { Create, DestroyRoots, DestroyChildren, Reparent };
const char* const kWorkNames[] = {"create", "destroy roots", "destroy children", "re-parent"};
constexpr int kCounts[] = {1024, 4096, 16384, 65536};

/// One sample of `work` on `n` objects, in seconds; what it needs first is made untimed.
double Sample(Work work, int n) {
  engine::Engine& engine = Bench();
  std::vector<engine::SceneObject*> objects;
  objects.reserve(static_cast<std::size_t>(n));
  double seconds = 0;
  if (work == Work::Create) {
    const auto begin = Clock::now();
    for (int i = 0; i < n; ++i) objects.push_back(&engine::SceneObject::Create("object"));
    engine.Step(0.0f);
    seconds = Seconds(begin);
    for (auto* object : objects) engine::DestroyImmediate(*object);
  } else if (work == Work::DestroyRoots) {
    for (int i = 0; i < n; ++i) objects.push_back(&engine::SceneObject::Create("object"));
    engine.Step(0.0f);
    const auto begin = Clock::now();
    for (auto* object : objects) engine::DestroyImmediate(*object);
    engine.Step(0.0f);
    seconds = Seconds(begin);
  } else {
    auto& parent = engine::SceneObject::Create("parent");
    auto& other = engine::SceneObject::Create("other");
    for (int i = 0; i < n; ++i) objects.push_back(&parent.CreateChild("child"));
    engine.Step(0.0f);
    const auto begin = Clock::now();
    if (work == Work::DestroyChildren) {
      for (auto* object : objects) engine::DestroyImmediate(*object);
    } else {
      for (auto* object : objects) object->GetTransform().SetParent(&other.GetTransform(), false);
    }
    engine.Step(0.0f);
    seconds = Seconds(begin);
    engine::DestroyImmediate(parent);
    engine::DestroyImmediate(other);
  }
  engine.Step(0.0f);
  return seconds;
}

void BM_Objects(benchmark::State& state, Work work) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) state.SetIterationTime(Sample(work, n));
}

/// The frame that changes grids against frames that only step and draw the grid, at one width.
struct GridFrames {
  double halfWay = 0, atRest = 0, change = 0;
};

GridFrames SampleGrid(int widthInBlocks) {
  engine::Engine& engine = Bench();
  auto& cameraObject = engine::SceneObject::Create("Camera");
  cameraObject.GetTransform().SetPosition({0, 0, -10});
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.orthographic = true;
  camera.isMainCamera = true;
  camera.SetAspect(16.0f / 9.0f);
  auto& host = engine::SceneObject::Create("Transitions");
  auto& transitioner = host.AddComponent<Transitioner>();
  transitioner._widthOfTransitionInBlocks = widthInBlocks;
  // As the render benchmark's grid: one second to start every block, one second for each block.
  transitioner._transitionTime = 1.0f;
  transitioner._transitionBlockAnimationTime = 1.0f;
  transitioner._transitionBlockPrefab = &TransitionTemplates::CreateBlockTemplate(
      TransitionTemplates::BlockAnimation::Spin, engine::Sprite::Create("Block", {0, 0, 100, 100}));
  transitioner._transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Diamond");
  engine::render::Renderer renderer;
  renderer.SetThreadCount(1);  // as the renderer's own figures are taken
  engine::render::Framebuffer picture(1280, 720);
  constexpr float kFrame = 1.0f / 30.0f;
  const auto frame = [&] {
    const auto begin = Clock::now();
    engine.Step(kFrame);
    renderer.Render(picture);
    benchmark::DoNotOptimize(picture.Pixels());
    return Seconds(begin);
  };
  GridFrames best{1e9, 1e9, 1e9};
  transitioner.TransitionOutWithoutChangingScene();
  for (int i = 0; i < 38; ++i) frame();
  for (int i = 0; i < 3; ++i) best.halfWay = std::min(best.halfWay, frame());  // as the render benchmark draws it
  for (int i = 0; i < 40; ++i) frame();
  for (int i = 0; i < 3; ++i) best.atRest = std::min(best.atRest, frame());  // covered, every block at rest
  const auto begin = Clock::now();
  transitioner.TransitionInWithoutChangingScene();  // builds the uncovering grid; the old one goes at the frame's end
  frame();
  best.change = Seconds(begin);
  for (int i = 0; i < 80; ++i) frame();
  engine::DestroyImmediate(host);
  engine::DestroyImmediate(cameraObject);
  engine.Step(0.0f);
  return best;
}

void BM_GridChange(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  GridFrames best{1e9, 1e9, 1e9};
  for (auto _ : state) {
    const GridFrames frames = SampleGrid(width);
    best.change = std::min(best.change, frames.change);
    best.halfWay = std::min(best.halfWay, frames.halfWay);
    best.atRest = std::min(best.atRest, frames.atRest);
    state.SetIterationTime(frames.change);
  }
  state.counters["change_ms"] = best.change * 1e3;
  state.counters["half_way_ms"] = best.halfWay * 1e3;
  state.counters["at_rest_ms"] = best.atRest * 1e3;
}

/// Prints as usual and keeps each benchmark's best time per iteration and its counters.
class BestReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      auto [slot, added] = best.try_emplace(name, seconds);
      if (!added) slot->second = std::min(slot->second, seconds);
      for (const auto& [counter, value] : run.counters) {
        auto [at, fresh] = counters.try_emplace(name + ":" + counter, value.value);
        if (!fresh) at->second = std::min(at->second, static_cast<double>(value.value));
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Best(const std::string& name) const {
    const auto found = best.find(name);
    return found == best.end() ? 0 : found->second;
  }
  double Counter(const std::string& name) const {
    const auto found = counters.find(name);
    return found == counters.end() ? 0 : found->second;
  }

 private:
  std::map<std::string, double> best, counters;
};

std::string ObjectsName(Work work) {
  const char* names[] = {"objects/create", "objects/destroy_roots", "objects/destroy_children", "objects/reparent"};
  return names[static_cast<int>(work)];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const Work works[] = {Work::Create, Work::DestroyRoots, Work::DestroyChildren, Work::Reparent};
  for (const Work work : works) {
    auto* bench = benchmark::RegisterBenchmark(ObjectsName(work).c_str(), BM_Objects, work);
    for (const int n : kCounts) bench->Arg(n);
    bench->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("grid_change", BM_GridChange)
      ->Arg(120)
      ->Arg(240)
      ->UseManualTime()
      ->Iterations(5)
      ->Unit(benchmark::kMillisecond);
  BestReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nper object, ns %18s", "");
  for (const int n : kCounts) std::printf("%9dk", n / 1024);
  std::printf("%14s\n", "64k / 1k");
  for (const Work work : works) {
    const std::string name = ObjectsName(work);
    const double first = reporter.Best(name + "/" + std::to_string(kCounts[0])) / kCounts[0];
    const double last = reporter.Best(name + "/" + std::to_string(kCounts[3])) / kCounts[3];
    if (first <= 0 || last <= 0) continue;  // filtered out
    std::printf("%-33s", kWorkNames[static_cast<int>(work)]);
    for (const int n : kCounts) std::printf("%10.1f", reporter.Best(name + "/" + std::to_string(n)) / n * 1e9);
    const bool judged = work == Work::DestroyRoots || work == Work::DestroyChildren;
    std::printf("%11.2f%s\n", last / first,
                judged ? (last / first <= 1.5 ? "  goal <= 1.5 met" : "  goal <= 1.5 missed") : "");
  }
  for (const int width : {120, 240}) {
    const std::string name = "grid_change/" + std::to_string(width);
    const double change = reporter.Counter(name + ":change_ms");
    const double halfWay = reporter.Counter(name + ":half_way_ms");
    const double atRest = reporter.Counter(name + ":at_rest_ms");
    if (change <= 0 || halfWay <= 0 || atRest <= 0) continue;
    const double ratio = change / halfWay;
    std::printf(
        "grid change, width %d: %.2f ms against %.2f ms for a frame drawing the grid half way: %.2fx%s\n"
        "  (a frame drawing it covered and at rest: %.2f ms, %.1fx)\n",
        width, change, halfWay, ratio, width == 120 ? (ratio <= 4 ? "  goal <= 4 met" : "  goal <= 4 missed") : "",
        atRest, change / atRest);
  }
  return 0;
}
