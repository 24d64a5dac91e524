// A game's entry module in one file: the boot controller calls StartGame.StartGameGo, which
// registers two scenes, a console command and a console button, and changes between the scenes
// behind a covering and an uncovering transition.
#include <optional>
#include <string>
#include <vector>

#include "Debuger/ZelvaneDebuger.h"
#include "Main/ShellInfo.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/SpriteRenderer.h"
#include "engine/Time.h"
#include "runtime/ModuleBuilder.h"

namespace {

using Zelvane::Debuger::ZelvaneDebuger;

constexpr float kSecondsPerScene = 1.5f;

engine::Ref<engine::Sprite> Square() {
  static engine::Ref<engine::Sprite> sprite;
  if (!sprite) sprite = engine::Sprite::Create("Hello Square", {0, 0, 100, 100});
  return sprite;
}

/// A scene: a camera, which a transition needs to size its grid, and one coloured square.
void BuildScene(engine::Color background, engine::Color square) {
  auto& cameraObject = engine::SceneObject::Create("Main Camera");
  cameraObject.GetTransform().SetPosition({0, 0, -10});
  auto& camera = cameraObject.AddComponent<engine::Camera>();
  camera.isMainCamera = true;
  camera.orthographic = true;
  camera.backgroundColor = background;

  auto& shape = engine::SceneObject::Create("Square");
  shape.GetTransform().SetLocalScale({3, 3, 1});
  auto& renderer = shape.AddComponent<engine::SpriteRenderer>();
  renderer.sprite = Square();
  renderer.color = square;
}

/// Changes scene every few seconds, or on "hello next"; the controller leaves each new scene
/// covered, and this uncovers it once it has loaded.
class SceneCycle : public engine::ComponentOf<SceneCycle> {
 public:
  SceneCycle() = default;
  SceneCycle(const SceneCycle& other) : ComponentOf(other) {}

  void OnEnable() override {
    sceneLoaded_ =
        engine::SceneManager::SceneLoaded().Connect([this](const engine::Scene& scene, engine::LoadSceneMode) {
          // The engine's log reaches the host's terminal and the console; the facade's lines the console alone.
          engine::Log::Info("Hello: now in " + scene.name);
          if (auto transitioner = Owner().GetComponent<Transitioner>())
            transitioner->TransitionInWithoutChangingScene();
        });
  }
  void OnDisable() override { sceneLoaded_.Disconnect(); }

  void Update() override {
    if (engine::Time::CurrentTime() - lastChange_ >= kSecondsPerScene) Next();
  }

  /// Covers the screen and loads the other scene; false while a transition is running or before
  /// the first scene (and so a camera to size the grid by) exists.
  bool Next() {
    auto transitioner = Owner().GetComponent<Transitioner>();
    const std::string current = engine::SceneManager::GetActiveScene().name;
    if (!transitioner || !transitioner->CanTransition() || current.rfind("Hello ", 0) != 0) return false;
    const char* scene = current == "Hello A" ? "Hello B" : "Hello A";
    ZelvaneDebuger::Log(std::string("Hello: covering, then loading ") + scene);
    transitioner->TransitionToScene(scene, false);
    lastChange_ = engine::Time::CurrentTime();
    return true;
  }

 private:
  float lastChange_ = 0;
  engine::Connection sceneLoaded_;
};

engine::Ref<SceneCycle> cycle;

struct StartGame {
  static void StartGameGo() {
    ZelvaneDebuger::Log("Hello: started in " + Main::ShellInfo::Describe());
    engine::SceneManager::AddToBuild("Hello A", [] { BuildScene({0.1f, 0.2f, 0.3f}, {0.9f, 0.6f, 0.2f}); });
    engine::SceneManager::AddToBuild("Hello B", [] { BuildScene({0.25f, 0.1f, 0.2f}, {0.3f, 0.8f, 0.7f}); });

    // The transition controller lives across scene loads. Its blocks are cloned from a block
    // template and started in the order of an orderer template, as a scene author would set them.
    auto& host = engine::SceneObject::Create("Hello");
    engine::DontDestroyOnLoad(host);
    auto& transitioner = host.AddComponent<Transitioner>();
    transitioner._widthOfTransitionInBlocks = 12;
    transitioner._transitionTime = 0.5f;
    transitioner._transitionBlockAnimationTime = 0.3f;
    transitioner._transitionBlockColor = engine::Color(0.05f, 0.05f, 0.07f);
    transitioner._transitionBlockPrefab =
        &TransitionTemplates::CreateBlockTemplate(TransitionTemplates::BlockAnimation::ScaleIn, Square());
    transitioner._transitionOrderPrefab = TransitionTemplates::CreateOrdererTemplate("Spiral");
    cycle = &host.AddComponent<SceneCycle>();

    ZelvaneDebuger::RegisterCommand(
        "hello",
        [](const std::vector<std::string>& pieces) -> std::optional<std::string> {
          if (pieces.size() > 1 && pieces[1] == "next") return cycle && cycle->Next() ? "changing scene" : "busy";
          return "hello next: change scene now";
        },
        "the example module: next changes scene");
    ZelvaneDebuger::RegisterButton("Hello next", "hello next");
    engine::SceneManager::LoadScene("Hello A");
  }
};

}  // namespace

TESSERA_MODULE("HelloModule", "HelloModule, Version=1.0.0") {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
}
