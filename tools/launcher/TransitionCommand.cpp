// `launcher transition`: the transition lab. Runs one covering and one uncovering transition on a
// headless orthographic camera and prints, per fixed tick, the groups that started and how many
// blocks cover the view, so an order's shape can be seen without a screen.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "Subcommand.h"
#include "TransitionCommand.h"
#include "Validators.h"
#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SpriteRenderer.h"
#include "engine/Time.h"

namespace launcher {
namespace {

// A block covers its cell when it is at least half its size and half opaque.
bool Covers(const TransitionBlock& block, float blockScale) {
  const auto scale = block.GetTransform().LocalScale();
  auto renderer = block.Owner().GetComponent<engine::SpriteRenderer>();
  return scale.x >= 0.5f * blockScale && scale.y >= 0.5f * blockScale && renderer && renderer->color.a >= 0.5f;
}

/// The cells of one grid by block, so that a started group is named in time linear in its size
/// rather than with a scan of the whole grid per block. Built on the first group, when the grid
/// is complete; an entry that it cannot answer exactly (a destroyed block, which equals every empty
/// cell, or a block that no longer sits where it was) is found by the scan as before.
class CellIndex {
 public:
  explicit CellIndex(engine::Ref<TransitionOrderBase> order) : order_(std::move(order)) {}

  /// Writes the cells of `block` as "(x,y)", in row-then-column order.
  void Write(const engine::Ref<TransitionBlock>& block, std::ostream& out) {
    if (!built_) Build();
    if (block) {
      const auto found = cells_.find(block.Get());
      if (found != cells_.end() && StillThere(found->second, block)) {
        for (const auto& [x, y] : found->second) out << "(" << x << "," << y << ")";
        return;
      }
    }
    for (int y = 0; y < order_->Rows(); ++y)
      for (int x = 0; x < order_->Columns(); ++x)
        if (order_->BlockAt(x, y) == block) out << "(" << x << "," << y << ")";
  }

 private:
  using Cells = std::vector<std::pair<int, int>>;

  void Build() {
    built_ = true;
    for (int y = 0; y < order_->Rows(); ++y)
      for (int x = 0; x < order_->Columns(); ++x)
        if (auto block = order_->BlockAt(x, y)) cells_[block.Get()].emplace_back(x, y);
  }

  bool StillThere(const Cells& cells, const engine::Ref<TransitionBlock>& block) const {
    for (const auto& [x, y] : cells)
      if (!(order_->BlockAt(x, y) == block)) return false;
    return true;
  }

  engine::Ref<TransitionOrderBase> order_;
  bool built_ = false;
  std::unordered_map<const TransitionBlock*, Cells> cells_;
};

void RunPhase(const char* label, engine::Engine& engine, Transitioner& transitioner, std::int64_t ticks,
              std::ostream& out) {
  std::ostringstream started;
  engine::Connection watch;
  engine::Ref<engine::SceneObject> watched;
  for (std::int64_t tick = 1; tick <= ticks; ++tick) {
    auto grid = transitioner.TransitionOrdererObject();
    if (grid && !(grid == watched)) {
      watched = grid;
      auto index = std::make_shared<CellIndex>(grid->GetComponent<TransitionOrderBase>());
      watch = grid->GetComponent<TransitionOrderBase>()->GroupStarted().Connect(
          [&started, index](const TransitionOrderBase::Group& group) {
            started << " {";
            for (const auto& block : group) index->Write(block, started);
            started << "}";
          });
    }
    engine.Step(engine::Time::FixedDeltaTime());
    int covering = 0, total = 0;
    if (watched) {
      auto order = watched->GetComponent<TransitionOrderBase>();
      const float blockScale = order->BlockScale();
      for (int y = 0; y < order->Rows(); ++y)
        for (int x = 0; x < order->Columns(); ++x, ++total)
          if (auto block = order->BlockAt(x, y); block && Covers(*block, blockScale)) ++covering;
    }
    out << label << " tick " << tick << " t=" << engine::Time::CurrentTime() << "s started:" << started.str()
        << " covering " << covering << "/" << total << "\n";
    started.str({});
  }
}

}  // namespace

void RunTransitionLab(const TransitionOptions& options, std::ostream& out) {
  const auto folder = std::filesystem::temp_directory_path() / "tessera-transition-lab";
  engine::EngineConfig config;
  config.appFolder = folder;
  engine::Engine engine(config);
  auto logged =
      engine::Log::Subscribe([](const std::string& condition, const engine::StackTrace&, engine::LogType type) {
        std::cerr << "[" << engine::LogTypeName(type) << "] " << condition << "\n";
      });
  engine::SceneManager::AddToBuild("Transition Lab", {});
  engine.Boot();

  auto orderer = TransitionTemplates::CreateOrdererTemplate(options.order);
  if (!orderer) {
    throw UsageError("unknown order '" + options.order + "'; one of " +
                     Joined(TransitionTemplates::OrderNames(), ", "));
  }
  auto& camera = engine::SceneObject::Create("Main Camera").AddComponent<engine::Camera>();
  camera.orthographic = true;
  camera.SetAspect(16.0f / 9.0f);
  camera.isMainCamera = true;
  auto& transitioner = engine::SceneObject::Create("Transitioner").AddComponent<Transitioner>();
  transitioner._widthOfTransitionInBlocks = options.width;
  transitioner._transitionBlockPrefab =
      &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  transitioner._transitionOrderPrefab = orderer;

  transitioner.TransitionOutWithoutChangingScene();
  RunPhase("out", engine, transitioner, options.frames, out);
  transitioner.TransitionInWithoutChangingScene();
  RunPhase("in", engine, transitioner, options.frames, out);
}

namespace {

Runner DeclareTransition(CLI::App& command) {
  auto options = std::make_shared<TransitionOptions>();
  std::vector<std::string> orders = TransitionTemplates::OrderNames();
  for (const auto& name : TransitionTemplates::OrderNames()) orders.push_back("TransitionOrder" + name);
  command.add_option("--order", options->order, "The order, e.g. Spiral or TransitionOrderSpiral")
      ->check(CLI::Validator(
          [orders](std::string& text) -> std::string {
            if (std::find(orders.begin(), orders.end(), text) != orders.end()) return {};
            return "unknown order '" + text + "'; one of " + Joined(TransitionTemplates::OrderNames(), ", ");
          },
          ""));
  command.footer("Orders: " + Joined(TransitionTemplates::OrderNames(), ", ") +
                 " (each also with its full name, TransitionOrder...).");
  command.add_option("--width", options->width, "Blocks across the view")->check(WholeFrom(1, 240));
  command.add_option("--frames", options->frames, "Fixed ticks to print per transition")->check(WholeFrom(1, 1000000));
  return [options] { RunTransitionLab(*options, std::cout); };
}

}  // namespace

extern const Subcommand kTransition{
    "transition", "Run one covering and one uncovering transition headless, printing each tick", DeclareTransition};

}  // namespace launcher
