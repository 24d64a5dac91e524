// A whole covering transition of the largest grid (width 60: 61 × 35 blocks at 16:9, one block per
// group), timed per fixed tick per block: the shipped blocks, which write a property only when it
// changed and skip constant curves, against naive blocks that evaluate every curve and write all
// four properties on every tick, each from a routine of its own. Both run on the same engine,
// grid and start times. The same grid never started gives the engine's own per-tick cost, and
// the shipped grid started with every property switched off the cost of its runs alone. Each
// figure is the best of several interleaved runs: this is a shared machine, and a neighbour's
// burst only ever makes a run slower.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "Main/TransitionBlocks/Scripts/Blocks/TransitionBlock.h"
#include "Main/TransitionBlocks/Scripts/TransitionSetup.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/SpriteRenderer.h"
#include "engine/Time.h"

namespace {

constexpr int kColumns = 61;
constexpr int kRows = 35;
constexpr float kTick = 0.02f;

/// Every curve, every property, every tick: what the shipped block is measured against.
class NaiveBlock : public engine::ComponentOf<NaiveBlock> {
 public:
  engine::AnimationCurve x, y, px, py, rotation, alpha;
  float animationTime = 1.0f;
  void Start() override {
    renderer = Owner().GetComponent<engine::SpriteRenderer>();
    scale = GetTransform().LocalScale();
    position = GetTransform().LocalPosition();
    Apply(0.0f);
  }
  void StartTransition() { StartRoutine(Run()); }

 private:
  engine::Routine Run() {
    for (float timer = 0.0f; timer < animationTime; timer += engine::Time::DeltaTime()) {
      Apply(timer / animationTime);
      co_await engine::WaitForFixedTick{};
    }
    Apply(1.0f);
  }
  void Apply(float p) {
    auto& t = GetTransform();
    t.SetLocalScale({scale.x * x.Evaluate(p), scale.y * y.Evaluate(p), scale.z});
    t.SetLocalPosition({position.x + px.Evaluate(p) * scale.x, position.y + py.Evaluate(p) * scale.y, position.z});
    t.SetLocalEulerAngles({0, 0, rotation.Evaluate(p) * 360.0f});
    engine::Color c = renderer->color;
    c.a = alpha.Evaluate(p);
    renderer->color = c;
  }
  engine::Ref<engine::SpriteRenderer> renderer;
  engine::Vector3 scale, position;
};

struct World {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "tessera-transition-bench";
  std::unique_ptr<engine::Engine> engine;
  World() {
    engine::EngineConfig config;
    config.appFolder = folder;
    engine = std::make_unique<engine::Engine>(config);
    engine::SceneManager::AddToBuild("Bench", {});
    engine->Boot();
  }
};

/// Starts block k of n at (k + 0.5) / n of a one-second transition, like the orders' thresholds.
template <class Start>
double RunTransition(std::vector<Start>& starts, engine::Engine& engine) {
  const int n = static_cast<int>(starts.size());
  int next = 0;
  const int ticks = static_cast<int>(2.0f / kTick);
  const auto begin = std::chrono::steady_clock::now();
  for (int tick = 0; tick < ticks; ++tick) {
    const float percent = static_cast<float>(tick) * kTick;
    while (next < n && (static_cast<float>(next) + 0.5f) / static_cast<float>(n) <= percent) starts[next++]();
    engine.Step(kTick);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / ticks;
}

enum class Blocks { Idle, RunsAlone, Shipped };

double ShippedTick(Blocks blocks) {
  const bool start = blocks != Blocks::Idle;
  World world;
  auto& blockTemplate = TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  auto& prototype = *blockTemplate.GetComponent<TransitionBlock>();
  prototype._transitionType = TransitionType::Out;
  prototype._useScale = true;  // as the setup decides for the scale-in curves
  prototype._usePosition = TransitionSetup::CheckIfAnimationIsUsed(prototype._xPositionOverTime);
  prototype._useRotation = TransitionSetup::CheckIfAnimationIsUsed(prototype._rotationOverTime);
  prototype._useAlpha = TransitionSetup::CheckIfAnimationIsUsed(prototype._alphaOverTime);
  if (blocks == Blocks::RunsAlone) prototype._useScale = false;
  std::vector<std::function<void()>> starts;
  for (int i = 0; i < kColumns * kRows; ++i) {
    auto block = engine::Instantiate(blockTemplate).GetComponent<TransitionBlock>();
    block->GetTransform().SetLocalScale({0.32f, 0.32f, 0});
    starts.emplace_back([block, start] {
      if (start) block->StartTransition();
    });
  }
  world.engine->Step(kTick);
  return RunTransition(starts, *world.engine);
}

double NaiveTick() {
  World world;
  auto& shipped = *TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn)
                       .GetComponent<TransitionBlock>();
  auto& blockTemplate = engine::SceneObject::CreateTemplate("Naive Block");
  blockTemplate.AddComponent<engine::SpriteRenderer>();
  auto& naive = blockTemplate.AddComponent<NaiveBlock>();
  naive.x = shipped._xScaleOverTime;
  naive.y = shipped._yScaleOverTime;
  naive.px = shipped._xPositionOverTime;
  naive.py = shipped._yPositionOverTime;
  naive.rotation = shipped._rotationOverTime;
  naive.alpha = shipped._alphaOverTime;
  std::vector<std::function<void()>> starts;
  for (int i = 0; i < kColumns * kRows; ++i) {
    auto block = engine::Instantiate(blockTemplate).GetComponent<NaiveBlock>();
    block->GetTransform().SetLocalScale({0.32f, 0.32f, 0});
    starts.emplace_back([block] { block->StartTransition(); });
  }
  world.engine->Step(kTick);
  return RunTransition(starts, *world.engine);
}

/// The real controller end to end: setup of the 61 × 35 grid, the order, and every tick.
double ControllerTick() {
  World world;
  auto& camera = engine::SceneObject::Create("Camera").AddComponent<engine::Camera>();
  camera.orthographic = true;
  camera.SetAspect(16.0f / 9.0f);
  camera.isMainCamera = true;
  auto& transitioner = engine::SceneObject::Create("Transitioner").AddComponent<Transitioner>();
  transitioner._widthOfTransitionInBlocks = 60;
  transitioner._transitionBlockPrefab =
      &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  transitioner._transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Lines");
  transitioner.TransitionOutWithoutChangingScene();
  const int ticks = static_cast<int>(2.0f / kTick);
  const auto begin = std::chrono::steady_clock::now();
  for (int tick = 0; tick < ticks; ++tick) world.engine->Step(kTick);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / ticks;
}

void BM_ShippedVsNaive(benchmark::State& state) {
  constexpr double kNone = 1e9;
  double shipped = kNone, naive = kNone, controller = kNone, idle = kNone, runsAlone = kNone;
  for (auto _ : state) {
    idle = std::min(idle, ShippedTick(Blocks::Idle));
    runsAlone = std::min(runsAlone, ShippedTick(Blocks::RunsAlone));
    shipped = std::min(shipped, ShippedTick(Blocks::Shipped));
    naive = std::min(naive, NaiveTick());
    controller = std::min(controller, ControllerTick());
  }
  constexpr double blocks = kColumns * kRows;
  const auto perBlock = [&](double seconds) { return seconds / blocks * 1e9; };
  state.counters["shipped_ns_per_block_tick"] = perBlock(shipped);
  state.counters["naive_ns_per_block_tick"] = perBlock(naive);
  state.counters["runs_alone_ns_per_block_tick"] = perBlock(runsAlone);
  state.counters["ratio_shipped_to_naive"] = shipped / naive;
  state.counters["controller_tick_ms"] = controller * 1e3;
  state.counters["controller_tick_share_of_16.7ms"] = controller / 0.0167;
  std::printf(
      "shipped %.1f ns/block/tick, naive %.1f ns/block/tick, ratio %.3f (goal <= 0.5)\n"
      "the engine's own tick %.1f ns/block/tick; the shipped runs with nothing to update %.1f\n"
      "whole controller tick %.3f ms = %.1f%% of a 16.7 ms frame\n",
      perBlock(shipped), perBlock(naive), shipped / naive, perBlock(idle), perBlock(runsAlone), controller * 1e3,
      controller / 0.0167 * 100);
}
BENCHMARK(BM_ShippedVsNaive)->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
