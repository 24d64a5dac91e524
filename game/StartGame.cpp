// The sample entry module: what the launcher boots. A game team's own entry module has the same
// shape: a type `StartGame` with a class-wide `StartGameGo()` that takes no arguments.
//
// It doubles as a tour of the shell: a splash background first, then two scenes that it changes
// between behind covering and uncovering transitions, cycling through the orders and the
// three sample block animations; logs through the debug facade; a console command "tour" and a
// console button.
//
// The sample is the update module too (both are named "AssetManager"), so it carries the update
// controller whose flag the shell's SDK manager sets.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "Debuger/Console.h"
#include "Debuger/ZelvaneDebuger.h"
#include "Main/LoadSteamImage.h"
#include "Main/SDKManager.h"
#include "Main/ShellInfo.h"
#include "Main/TransitionBlocks/Scripts/TransitionTemplates.h"
#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "engine/App.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/SpriteRenderer.h"
#include "engine/Texture.h"
#include "engine/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "runtime/ModuleBuilder.h"

namespace Quillfen::AssetManager::Update {
/// The update module's controller, as far as the shell sees it: told that the publisher's SDK is set up.
struct UpdateController {
  static inline bool isSDKInit = false;
};
}  // namespace Quillfen::AssetManager::Update

namespace {

using Zelvane::Debuger::ZelvaneDebuger;

constexpr float kSplashSeconds = 2.0f;
constexpr float kSecondsPerScene = 3.5f;
const char* const kScenes[] = {"Tour A", "Tour B"};

engine::Ref<engine::Sprite> UnitSprite() {
  static engine::Ref<engine::Sprite> sprite;
  if (!sprite) sprite = engine::Sprite::Create("Tour Block", {0, 0, 100, 100});
  return sprite;
}

/// A label across the top of the screen on its own canvas.
void AddLabel(const std::string& text, engine::Color colour) {
  auto& root = engine::SceneObject::Create("Tour Label");
  root.AddComponent<engine::ui::Canvas>();
  auto& label = engine::ui::CreateUIObject("Text", root);
  label.GetComponent<engine::ui::RectTransform>()->Set({0, 1}, {1, 1}, {24, -64}, {-24, -16});
  auto& shown = label.AddComponent<engine::ui::Text>();
  shown.fontSize = 28;
  shown.color = colour;
  shown.SetText(text);
}

engine::Camera& AddCamera(bool orthographic, engine::Color background) {
  auto& object = engine::SceneObject::Create("Main Camera");
  object.GetTransform().SetPosition({0, 0, -10});
  auto& camera = object.AddComponent<engine::Camera>();
  camera.isMainCamera = true;
  camera.orthographic = orthographic;
  camera.backgroundColor = background;
  return camera;
}

void AddBlock(engine::Vector3 position, float scale, float degrees, engine::Color colour) {
  auto& object = engine::SceneObject::Create("Shape");
  object.GetTransform().SetPosition(position);
  object.GetTransform().SetLocalScale({scale, scale, 1});
  object.GetTransform().SetEulerAngles({0, 0, degrees});
  auto& renderer = object.AddComponent<engine::SpriteRenderer>();
  renderer.sprite = UnitSprite();
  renderer.color = colour;
}

/// The loading screen: the splash loader on a full-screen raw image.
void BuildSplash() {
  AddCamera(true, engine::Color::Black());
  auto& root = engine::SceneObject::Create("Splash Canvas");
  root.AddComponent<engine::ui::Canvas>();
  auto& background = engine::ui::CreateUIObject("Background", root);
  background.GetComponent<engine::ui::RectTransform>()->Set({0, 0}, {1, 1}, {0, 0}, {0, 0});
  background.AddComponent<engine::ui::RawImage>();
  background.AddComponent<LoadSteamImage>();
  AddLabel("Tessera", engine::Color::White());
}

/// Scene A: an orthographic camera on a row of turned blocks.
void BuildSceneA() {
  AddCamera(true, engine::Color(0.11f, 0.36f, 0.42f));
  for (int i = 0; i < 5; ++i)
    AddBlock({static_cast<float>(i - 2) * 3.0f, std::sin(static_cast<float>(i)) * 1.5f, 0},
             1.2f + 0.3f * static_cast<float>(i), 15.0f * static_cast<float>(i),
             engine::Color::HSVToRGB(0.1f * static_cast<float>(i), 0.6f, 0.95f));
  AddLabel("Tour A - orthographic", engine::Color::White());
}

/// Scene B: a perspective camera on blocks at several depths.
void BuildSceneB() {
  AddCamera(false, engine::Color(0.35f, 0.2f, 0.38f));
  for (int i = 0; i < 6; ++i) {
    engine::Color colour = engine::Color::HSVToRGB(0.55f + 0.05f * static_cast<float>(i), 0.5f, 0.9f);
    colour.a = 0.85f;
    const int row = i / 3, column = i % 3;
    AddBlock(
        {static_cast<float>(column - 1) * 3.5f, (static_cast<float>(row) - 0.5f) * 3.5f, static_cast<float>(i) * 2.0f},
        2.0f, 10.0f * static_cast<float>(i), colour);
  }
  AddLabel("Tour B - perspective", engine::Color(1, 0.95f, 0.8f));
}

/// A warm gradient handed to the splash loader as the game's background.
engine::Ref<engine::Texture2D> SplashTexture() {
  auto texture = engine::Texture2D::Create("Tour Splash", 64, 36, engine::TextureFormat::RGB24);
  auto& bytes = texture->GetRawTextureData();
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      const auto i = static_cast<std::size_t>(y * 64 + x) * 3;
      bytes[i] = static_cast<std::uint8_t>(120 + x * 2);
      bytes[i + 1] = static_cast<std::uint8_t>(40 + y * 4);
      bytes[i + 2] = static_cast<std::uint8_t>(90 + (x + y));
    }
  return texture;
}

/// Changes scenes on a timer (or on "tour next"), each time with the next order and animation.
class Tour : public engine::ComponentOf<Tour> {
 public:
  Tour() = default;
  /// Copies the settings; the copy listens for scene loads once enabled.
  Tour(const Tour& other) : ComponentOf(other), automatic(other.automatic) {}

  bool automatic = true;

  // The controller leaves a new scene covered; the tour uncovers it as soon as it has loaded.
  void OnEnable() override {
    sceneLoaded_ =
        engine::SceneManager::SceneLoaded().Connect([this](const engine::Scene& scene, engine::LoadSceneMode) {
          if (auto transitioner = Owner().GetComponent<Transitioner>(); transitioner && scene.name != "Splash")
            transitioner->TransitionInWithoutChangingScene();
        });
  }
  void OnDisable() override { sceneLoaded_.Disconnect(); }

  void Start() override { lastChange_ = engine::Time::CurrentTime() - kSecondsPerScene + kSplashSeconds; }

  void Update() override {
    if (waitingForCamera_ ? static_cast<bool>(engine::Camera::Main())
                          : automatic && engine::Time::CurrentTime() - lastChange_ >= kSecondsPerScene)
      Next();
  }

  /// Starts the next transition, or once a scene with a camera has loaded; false while one is running.
  bool Next() {
    auto transitioner = Owner().GetComponent<Transitioner>();
    if (!transitioner || !transitioner->CanTransition()) return false;
    // Until the splash has loaded there is no camera to size a grid from.
    waitingForCamera_ = !engine::Camera::Main();
    if (waitingForCamera_) return true;
    const auto& orders = TransitionTemplates::OrderNames();
    const std::string& order = orders[static_cast<std::size_t>(step_) % orders.size()];
    const auto animation = static_cast<TransitionTemplates::BlockAnimation>(step_ % 3);
    transitioner->_transitionOrderPrefab = OrdererTemplate(order);
    transitioner->_transitionBlockPrefab = &BlockTemplate(animation);
    const char* scene = kScenes[step_ % 2];
    ZelvaneDebuger::Log("Tour: to " + std::string(scene) + " behind " + order);
    engine::Log::Info("Tour: to " + std::string(scene) + " behind " + order);
    // The splash is a canvas, which draws over any grid: it is left without covering.
    if (engine::SceneManager::GetActiveScene().name == "Splash")
      engine::SceneManager::LoadScene(scene);
    else
      transitioner->TransitionToScene(scene, false);
    lastChange_ = engine::Time::CurrentTime();
    ++step_;
    return true;
  }

  const std::string& CurrentOrder() const {
    const auto& orders = TransitionTemplates::OrderNames();
    return orders[static_cast<std::size_t>(step_ + static_cast<int>(orders.size()) - 1) % orders.size()];
  }

 private:
  engine::Ref<engine::SceneObject> OrdererTemplate(const std::string& name) {
    for (auto& [known, object] : orderers_)
      if (known == name && object) return object;
    auto made = TransitionTemplates::CreateOrdererTemplate(name);
    orderers_.emplace_back(name, made);
    return made;
  }
  engine::SceneObject& BlockTemplate(TransitionTemplates::BlockAnimation animation) {
    auto& slot = blocks_[static_cast<int>(animation)];
    if (!slot) slot = &TransitionTemplates::CreateBlockTemplate(animation, UnitSprite());
    return *slot;
  }

  float lastChange_ = 0;
  bool waitingForCamera_ = false;
  int step_ = 0;
  std::vector<std::pair<std::string, engine::Ref<engine::SceneObject>>> orderers_;
  engine::Ref<engine::SceneObject> blocks_[3];
  engine::Connection sceneLoaded_;
};

engine::Ref<Tour> tour;

struct StartGame {
  static void StartGameGo() {
    engine::Log::Info("StartGame: the game has started in " + Main::ShellInfo::Describe());
    SDKManager::Init();

    engine::SceneManager::AddToBuild("Splash", BuildSplash);
    engine::SceneManager::AddToBuild(kScenes[0], BuildSceneA);
    engine::SceneManager::AddToBuild(kScenes[1], BuildSceneB);
    LoadSteamImage::SetBackgroundImage(SplashTexture());

    auto& host = engine::SceneObject::Create("Tour");
    engine::DontDestroyOnLoad(host);
    auto& transitioner = host.AddComponent<Transitioner>();
    transitioner._widthOfTransitionInBlocks = 15;
    transitioner._transitionBlockColor = engine::Color(0.06f, 0.06f, 0.08f);
    transitioner._transitionTime = 0.8f;
    transitioner._transitionBlockAnimationTime = 0.5f;
    tour = &host.AddComponent<Tour>();

    ZelvaneDebuger::RegisterCommand(
        "tour",
        [](const std::vector<std::string>& pieces) -> std::optional<std::string> {
          if (!tour) return "no tour";
          const std::string word = pieces.size() > 1 ? pieces[1] : "";
          if (word == "next") return tour->Next() ? "changing scene" : "a transition is running";
          if (word == "console") {
            Zelvane::Debuger::Console::SetIsOpen(true);
            return "the console is open";
          }
          if (word == "pause") {
            tour->automatic = !tour->automatic;
            return tour->automatic ? "the tour goes on" : "the tour waits for \"tour next\"";
          }
          return "last order: " + tour->CurrentOrder() + "; tour next | tour pause | tour console";
        },
        "the sample tour: next changes scene, pause stops the timer, console opens this window");
    ZelvaneDebuger::RegisterButton("Next scene", "tour next");
    ZelvaneDebuger::Log("StartGame: the tour begins; type \"tour\" in the console");
    engine::SceneManager::LoadScene("Splash");
  }
};

}  // namespace

TESSERA_MODULE("AssetManager", "AssetManager, Version=1.0.0") {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
  module.Type("Quillfen.AssetManager.Update.UpdateController")
      .Field("isSDKInit", &Quillfen::AssetManager::Update::UpdateController::isSDKInit);
}
