// `launcher transition`: the transition lab. Runs one covering and one uncovering transition on a
// headless orthographic camera and prints, per fixed tick, the groups that started and how many
// blocks cover the view, so an order's shape can be seen without a screen.
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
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

void RunPhase(const char* label, engine::Engine& engine, Transitioner& transitioner, std::int64_t ticks,
              std::ostream& out) {
  std::ostringstream started;
  engine::Connection watch;
  engine::Ref<engine::SceneObject> watched;
  for (std::int64_t tick = 1; tick <= ticks; ++tick) {
    auto grid = transitioner.TransitionOrdererObject();
    if (grid && !(grid == watched)) {
      watched = grid;
      auto order = grid->GetComponent<TransitionOrderBase>();
      watch = order->GroupStarted().Connect([&started, order](const TransitionOrderBase::Group& group) {
        started << " {";
        for (const auto& block : group)
          for (int y = 0; y < order->Rows(); ++y)
            for (int x = 0; x < order->Columns(); ++x)
              if (order->BlockAt(x, y) == block) started << "(" << x << "," << y << ")";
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

int TransitionCommand(const TransitionOptions& options) {
  const auto names = [&] {
    std::ostringstream names;
    for (const auto& name : TransitionTemplates::OrderNames()) names << " " << name;
    return names.str();
  }();
  const auto folder = std::filesystem::temp_directory_path() / "tessera-transition-lab";
  engine::EngineConfig config;
  config.appFolder = folder;
  engine::Engine engine(config);
  auto logged = engine::Log::Subscribe([](const std::string& condition, const std::string&, engine::LogType type) {
    std::cerr << "[" << engine::LogTypeName(type) << "] " << condition << "\n";
  });
  engine::SceneManager::AddToBuild("Transition Lab", {});
  engine.Boot();

  auto orderer = TransitionTemplates::CreateOrdererTemplate(options.order);
  if (!orderer) {
    std::cerr << "launcher transition: unknown order '" << options.order << "'; one of:" << names << "\n";
    return 2;
  }
  auto& camera = engine::SceneObject::Create("Main Camera").AddComponent<engine::Camera>();
  camera.orthographic = true;
  camera.SetAspect(16.0f / 9.0f);
  camera.isMainCamera = true;
  auto& transitioner = engine::SceneObject::Create("Transitioner").AddComponent<Transitioner>();
  transitioner._widthOfTransitionInBlocks = options.width;
  transitioner._transitionBlockPrefab = &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn);
  transitioner._transitionOrderPrefab = orderer;

  transitioner.TransitionOutWithoutChangingScene();
  RunPhase("out", engine, transitioner, options.frames, std::cout);
  transitioner.TransitionInWithoutChangingScene();
  RunPhase("in", engine, transitioner, options.frames, std::cout);
  return 0;
}

}  // namespace launcher
