// The software renderer against two anchors, side by side in one run.
//
// Blocks: the transition grid half way through covering, at width 60 (61 × 35 = 2,135 spinning
// blocks) and 120 (121 × 69 = 8,349) drawn into 1280 × 720 and 2560 × 1440, and at width 240
// (241 × 137 = 33,017) into 2560 × 1440 and 3840 × 2160, on one thread: the
// whole camera pass (clear, walk the scene, sort, transform, fill), and the recorded polygons
// alone; against pixman drawing the same polygons (the renderer's own draw list, clear included)
// as triangles with OVER, one composite per block so that overlapping blocks blend in order.
// Goal: pixman's time / ours ≥ 1.5 for each.
//
// Frame: 1280 × 720 with the largest grid under the open console window, on the renderer's
// threads and on one, against clearing the same framebuffer and copying it out, the least any
// frame costs. Goal: within 10× of clear-and-copy.
//
// Run the single-threaded figures pinned to one core (taskset -c N) and the threaded frame
// unpinned; --benchmark_repetitions=N makes each printed ratio the best of N.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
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
#include "engine/render/DrawList.h"
#include "engine/render/Renderer.h"

namespace {

/// A booted engine with a transition grid half way through covering, and the console if asked.
struct World {
  World(int widthInBlocks, bool console) : widthInBlocks(widthInBlocks), console(console) {
    engine::EngineConfig config;
    config.appFolder = std::filesystem::temp_directory_path() / "tessera-render-bench";
    std::filesystem::create_directories(config.appFolder);
    engine = std::make_unique<engine::Engine>(config);
    engine::SceneManager::AddToBuild("Bench", [] {
      auto& object = engine::SceneObject::Create("Camera");
      object.GetTransform().SetPosition({0, 0, -10});
      auto& c = object.AddComponent<engine::Camera>();
      c.orthographic = true;
      c.isMainCamera = true;
      c.SetAspect(16.0f / 9.0f);
    });
    engine->Boot();
    auto& host = engine::SceneObject::Create("Transitions");
    auto& transitioner = host.AddComponent<Transitioner>();
    transitioner._widthOfTransitionInBlocks = widthInBlocks;
    transitioner._transitionTime = 1.0f;
    transitioner._transitionBlockAnimationTime = 1.0f;
    transitioner._transitionBlockColor = engine::Color(0.1f, 0.1f, 0.12f, 0.9f);
    transitioner._transitionBlockPrefab = &TransitionTemplates::CreateBlockTemplate(
        TransitionTemplates::BlockAnimation::Spin, engine::Sprite::Create("Block", {0, 0, 100, 100}));
    transitioner._transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Diamond");
    transitioner.TransitionOutWithoutChangingScene();
    if (console) {
      using Zelvane::Debuger::Console;
      Console::Instance();
      for (int i = 0; i < 60; ++i)
        Console::Log("<color=#FFAA00>line</color> " + std::to_string(i) + " of the console's page, 日志",
                     Zelvane::Debuger::MessageType::NORMAL);
      Console::SetIsOpen(true);
    }
    for (int i = 0; i < 40; ++i) engine->Step(1.0f / 30.0f);  // half way: the grid is partly turned and grown
    camera = engine::Camera::Main().Get();
  }
  int widthInBlocks;
  bool console;
  std::unique_ptr<engine::Engine> engine;
  engine::Camera* camera = nullptr;
};

/// One world at a time (the engine is one per process); the benchmarks run in the order they are
/// registered, so each world is built once.
std::unique_ptr<World>& CurrentWorld() {
  static std::unique_ptr<World> world;
  return world;
}

World& WorldFor(int widthInBlocks, bool console) {
  std::unique_ptr<World>& world = CurrentWorld();
  if (!world || world->widthInBlocks != widthInBlocks || world->console != console) {
    world.reset();
    world = std::make_unique<World>(widthInBlocks, console);
  }
  return *world;
}

std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

void BlocksTessera(benchmark::State& state, int widthInBlocks, int width, int height) {
  World& world = WorldFor(widthInBlocks, false);
  engine::render::Renderer renderer;
  renderer.SetThreadCount(1);
  engine::render::Framebuffer picture(width, height);
  for (auto _ : state) {
    renderer.RenderCamera(*world.camera, picture);
    benchmark::DoNotOptimize(picture.Pixels());
  }
  engine::render::DrawList list;
  engine::render::Renderer::RecordCamera(*world.camera, width, height, list);
  state.counters["blocks"] = static_cast<double>(list.Commands().size() - 1);
}

void BlocksRasterOnly(benchmark::State& state, int widthInBlocks, int width, int height) {
  World& world = WorldFor(widthInBlocks, false);
  engine::render::DrawList list;
  engine::render::Renderer::RecordCamera(*world.camera, width, height, list);
  engine::render::Framebuffer picture(width, height);
  for (auto _ : state) {
    list.Draw(picture, {0, 0, width, height});
    benchmark::DoNotOptimize(picture.Pixels());
  }
  double area = 0;  // pixels the blocks cover, overlaps counted twice
  for (const auto& command : list.Commands()) {
    const auto p = list.Vertices(command);
    for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& a = p[i];
      const auto& b = p[(i + 1) % p.size()];
      area += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
    }
  }
  state.counters["block_pixels"] = std::abs(area);
}

pixman_fixed_t Fixed(float v) { return pixman_double_to_fixed(static_cast<double>(v)); }

/// `batched`: consecutive blocks of one colour go to pixman as one composite of all their
/// triangles (one coverage mask, one OVER pass: pixman's fast way; where blocks overlap their
/// coverage adds up instead of blending twice); otherwise one composite per block.
void BlocksPixman(benchmark::State& state, int widthInBlocks, int width, int height, bool batched) {
  World& world = WorldFor(widthInBlocks, false);
  engine::render::DrawList list;
  engine::render::Renderer::RecordCamera(*world.camera, width, height, list);
  // The same bytes as the framebuffer: R, G, B, A in memory, premultiplied.
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8b8g8r8, width, height, pixels.data(), width * 4);
  struct Block {
    pixman_image_t* colour;
    std::vector<pixman_triangle_t> triangles;
  };
  std::map<std::uint32_t, pixman_image_t*> colours;
  const auto solid = [&](std::uint32_t packed) {
    auto [slot, added] = colours.try_emplace(packed, nullptr);
    if (added) {
      const auto channel = [packed](int shift) { return static_cast<std::uint16_t>(((packed >> shift) & 255) * 257); };
      const pixman_color_t c{channel(0), channel(8), channel(16), channel(24)};
      slot->second = pixman_image_create_solid_fill(&c);
    }
    return slot->second;
  };
  pixman_color_t background{};
  std::vector<Block> blocks;
  for (const auto& command : list.Commands()) {
    if (command.kind == engine::render::DrawList::Kind::Fill) {
      const auto channel = [&](int shift) {
        return static_cast<std::uint16_t>(((command.colour >> shift) & 255) * 257);
      };
      background = {channel(0), channel(8), channel(16), channel(24)};
      continue;
    }
    const auto polygon = list.Vertices(command);
    pixman_image_t* colour = solid(command.colour);
    if (!batched || blocks.empty() || blocks.back().colour != colour) blocks.push_back({colour, {}});
    Block& block = blocks.back();
    for (std::size_t i = 1; i + 1 < polygon.size(); ++i)
      block.triangles.push_back({{Fixed(polygon[0].x), Fixed(polygon[0].y)},
                                 {Fixed(polygon[i].x), Fixed(polygon[i].y)},
                                 {Fixed(polygon[i + 1].x), Fixed(polygon[i + 1].y)}});
  }
  const pixman_rectangle16_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  for (auto _ : state) {
    pixman_image_fill_rectangles(PIXMAN_OP_SRC, target, &background, 1, &all);
    for (const Block& block : blocks)
      pixman_composite_triangles(PIXMAN_OP_OVER, block.colour, target, PIXMAN_a1, 0, 0, 0, 0,
                                 static_cast<int>(block.triangles.size()), block.triangles.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["composites"] = static_cast<double>(blocks.size());
  for (auto& [packed, image] : colours) pixman_image_unref(image);
  pixman_image_unref(target);
}

void Frame(benchmark::State& state, int threads) {
  World& world = WorldFor(60, true);
  engine::render::Renderer renderer;
  if (threads > 0) renderer.SetThreadCount(threads);
  engine::render::Framebuffer picture(1280, 720);
  std::vector<std::uint32_t> out(1280 * 720);
  for (auto _ : state) {
    renderer.Render(picture);
    std::memcpy(out.data(), picture.Pixels(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["threads"] = renderer.ThreadCount();
  (void)world;
}

void ClearAndCopy(benchmark::State& state) {
  engine::render::Framebuffer picture(1280, 720);
  std::vector<std::uint32_t> out(1280 * 720);
  for (auto _ : state) {
    picture.Clear(engine::Color(0.2f, 0.3f, 0.4f));
    std::memcpy(out.data(), picture.Pixels(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
}

struct Size {
  int width, height;
};
struct Case {
  int grid;
  Size size;
};
constexpr Case kCases[] = {{60, {1280, 720}},   {60, {2560, 1440}},  {120, {1280, 720}},
                           {120, {2560, 1440}}, {240, {2560, 1440}}, {240, {3840, 2160}}};

std::string BlocksName(const char* who, int grid, Size size) {
  return std::string("Blocks/") + who + "/width" + std::to_string(grid) + "/" + SizeName(size.width, size.height);
}

void Register() {
  for (const auto [grid, size] : kCases) {
    benchmark::RegisterBenchmark(BlocksName("tessera", grid, size).c_str(), BlocksTessera, grid, size.width,
                                 size.height)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(BlocksName("tessera_raster", grid, size).c_str(), BlocksRasterOnly, grid, size.width,
                                 size.height)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(BlocksName("pixman", grid, size).c_str(), BlocksPixman, grid, size.width, size.height,
                                 true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(BlocksName("pixman_per_block", grid, size).c_str(), BlocksPixman, grid, size.width,
                                 size.height, false)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Frame/threaded", Frame, 0)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Frame/one_thread", Frame, 1)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ClearAndCopy", ClearAndCopy)->Unit(benchmark::kMillisecond);
}

/// Prints as usual and keeps each benchmark's best time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const double time = run.GetAdjustedRealTime();
      auto [slot, added] = best.try_emplace(name, time);
      if (!added) slot->second = std::min(slot->second, time);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const double* Find(const std::string& name) const {
    const auto found = best.find(name);
    return found != best.end() && found->second > 0 ? &found->second : nullptr;
  }
  std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-24s %12s %12s %12s %10s %10s\n", "blocks, one thread", "tessera ms", "raster ms", "pixman ms",
              "pixman/us", "(raster)");
  for (const auto [grid, size] : kCases) {
    const double* ours = reporter.Find(BlocksName("tessera", grid, size));
    const double* raster = reporter.Find(BlocksName("tessera_raster", grid, size));
    const double* pixman = reporter.Find(BlocksName("pixman", grid, size));
    if (ours == nullptr || raster == nullptr || pixman == nullptr) continue;
    const std::string label = "width " + std::to_string(grid) + " " + SizeName(size.width, size.height);
    std::printf("%-24s %12.3f %12.3f %12.3f %9.2fx %9.2fx   (goal >= 1.5x)\n", label.c_str(), *ours, *raster, *pixman,
                *pixman / *ours, *pixman / *raster);
  }
  const double* anchor = reporter.Find("ClearAndCopy");
  for (const char* name : {"Frame/threaded", "Frame/one_thread"}) {
    const double* frame = reporter.Find(name);
    if (frame != nullptr && anchor != nullptr)
      std::printf("%-24s %.2f ms = %.1fx clear-and-copy (%.3f ms)   (goal <= 10x)\n", name, *frame, *frame / *anchor,
                  *anchor);
  }
  std::fflush(stdout);
  CurrentWorld().reset();  // before static destruction, while the engine's own statics still live
  return 0;
}
