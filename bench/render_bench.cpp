// One 1280 × 720 frame of the software renderer with the largest transition grid (width 60:
// 61 × 35 spinning blocks, half way through covering) under the open console window, against
// the anchor: clearing the same framebuffer and copying it out, the least any frame costs.
// The goal is 30 frames a second on one core, so the frame line should stay under 33 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Debuger/Console.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/render/Renderer.h"

namespace {

struct Frame {
  Frame() {
    engine::EngineConfig config;
    config.appFolder = std::filesystem::temp_directory_path() / "tessera-render-bench";
    std::filesystem::create_directories(config.appFolder);
    engine = std::make_unique<engine::Engine>(config);
    engine::SceneManager::AddToBuild("Bench", [] {
      auto& camera = engine::SceneObject::Create("Camera");
      camera.GetTransform().SetPosition({0, 0, -10});
      auto& c = camera.AddComponent<engine::Camera>();
      c.orthographic = true;
      c.isMainCamera = true;
    });
    engine->Boot();
    auto& host = engine::SceneObject::Create("Transitions");
    auto& transitioner = host.AddComponent<Transitioner>();
    transitioner._widthOfTransitionInBlocks = 60;
    transitioner._transitionTime = 1.0f;
    transitioner._transitionBlockAnimationTime = 1.0f;
    transitioner._transitionBlockColor = engine::Color(0.1f, 0.1f, 0.12f, 0.9f);
    transitioner._transitionBlockPrefab = &TransitionTemplates::CreateBlockTemplate(
        TransitionTemplates::BlockAnimation::Spin, engine::Sprite::Create("Block", {0, 0, 100, 100}));
    transitioner._transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Diamond");
    transitioner.TransitionOutWithoutChangingScene();
    using Zelvane::Debuger::Console;
    Console::Instance();
    for (int i = 0; i < 60; ++i)
      Console::Log("<color=#FFAA00>line</color> " + std::to_string(i) + " of the console's page, 日志",
                   Zelvane::Debuger::MessageType::NORMAL);
    Console::SetIsOpen(true);
    for (int i = 0; i < 40; ++i) engine->Step(1.0f / 30.0f);  // half way: the grid is partly turned and grown
  }
  std::unique_ptr<engine::Engine> engine;
  engine::render::Renderer renderer;
  engine::render::Framebuffer picture{1280, 720};
};

Frame& Shared() {
  static Frame frame;
  return frame;
}

void BM_RenderFrame(benchmark::State& state) {
  Frame& frame = Shared();
  std::vector<std::uint32_t> out(1280 * 720);
  for (auto _ : state) {
    frame.renderer.Render(frame.picture);
    std::memcpy(out.data(), frame.picture.Pixels(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond);

void BM_ClearAndCopy(benchmark::State& state) {
  engine::render::Framebuffer picture(1280, 720);
  std::vector<std::uint32_t> out(1280 * 720);
  for (auto _ : state) {
    picture.Clear(engine::Color(0.2f, 0.3f, 0.4f));
    std::memcpy(out.data(), picture.Pixels(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ClearAndCopy)->Unit(benchmark::kMillisecond);

/// Prints as usual and keeps each run's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto frame = reporter.times.find("BM_RenderFrame");
  const auto anchor = reporter.times.find("BM_ClearAndCopy");
  if (frame != reporter.times.end() && anchor != reporter.times.end() && anchor->second > 0)
    std::printf("frame / clear-and-copy: %.1f (a frame takes %.2f ms; 30 fps needs under 33.3 ms)\n",
                frame->second / anchor->second, frame->second);
  Shared().engine.reset();
  return 0;
}
