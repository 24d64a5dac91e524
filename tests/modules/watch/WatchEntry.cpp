// An entry module for the development loop's tests, in two builds (WATCH_ENTRY_BUILD is "first" or
// "second"). Each boot first looks for what an earlier build may have left reachable, then leaves
// the same things behind as a game does: a console command, a button and a message, an SDK
// handler, a slot on the console's events, and a routine on an object kept across scene loads. It logs one
// verdict line, which the tests read.
#include <string>
#include <vector>

#include "Debuger/Console.h"
#include "Debuger/ZelvaneDebuger.h"
#include "Main/BaseSDKInterface.h"
#include "Main/SDKManager.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/Routine.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "runtime/Runtime.h"

namespace {

using Zelvane::Debuger::Console;
using Zelvane::Debuger::ZelvaneDebuger;

const std::string kBuild = WATCH_ENTRY_BUILD;
const std::string kSays = "watch entry " + kBuild + ": ";

struct Build {
  static inline std::string name = WATCH_ENTRY_BUILD;
};
struct UpdateController {
  static inline bool isSDKInit = false;
};

class Ticker : public engine::ComponentOf<Ticker> {
 public:
  void Start() override { StartRoutine(Tick()); }

 private:
  engine::Routine Tick() {
    for (;;) {
      co_await engine::WaitForSeconds(0.1f);
      engine::Log::Info(kSays + "routine");
    }
  }
};

void SdkHandler(const std::string&) { engine::Log::Info(kSays + "SDK handler"); }

int boots = 0;  // the module's own state: each loaded copy starts again from nothing

/// What an earlier build left that this one can reach.
std::vector<std::string> Leftovers() {
  std::vector<std::string> found;
  const auto console = Console::Instance();
  for (const auto& [word, description] : console->CommandDescriptions())
    if (word.ends_with("-only")) found.push_back("command " + word);
  for (const auto& [name, line] : console->Buttons()) found.push_back("button " + name);
  for (const auto& message : console->GetAllCurrentTypeMessages())
    if (message.text.find("was here") != std::string::npos) found.push_back("message " + message.text);
  if (BaseSDKInterface::initCallbackEvent.HasHandlers()) found.push_back("an SDK handler");
  const runtime::Type* build = runtime::FindType("WatchEntry.Build");
  const runtime::Value name = build ? build->GetField("name")->Get() : runtime::Value();
  const std::string foundBuild = name.TryGet<std::string>() ? *name.TryGet<std::string>() : "none";
  if (foundBuild != kBuild) found.push_back("the type of build " + foundBuild);
  return found;
}

struct StartGame {
  static void StartGameGo() {
    auto& preferences = engine::Engine::Current().Preferences();
    const int booted = preferences.GetInt("watch.boots");
    preferences.SetInt("watch.boots", booted + 1);

    std::string verdict;
    for (const auto& leftover : Leftovers()) verdict += (verdict.empty() ? "" : ", ") + leftover;
    SDKManager::Init();  // sets isSDKInit of the first module named AssetManager that is found
    if (!UpdateController::isSDKInit) verdict += (verdict.empty() ? "" : ", ") + std::string("isSDKInit unset");
    engine::Log::Info(kSays + "boot " + std::to_string(++boots) + ", preference " + std::to_string(booted) +
                      ", leftovers: " + (verdict.empty() ? "none" : verdict));

    ZelvaneDebuger::RegisterCommand(
        kBuild + "-only", [](const auto&) { return kBuild; }, "");
    ZelvaneDebuger::RegisterButton(kBuild + " button", kBuild + "-only");
    // Kept as long as the console: it hears every filter change.
    Console::Instance()
        ->Listen({Zelvane::Debuger::ConsoleEvent::Kind::filterChanged},
                 [](const auto&) { engine::Log::Info(kSays + "hook"); })
        .Release();
    Console::Instance()->SetShowMessageType(-1);
    ZelvaneDebuger::Log(kBuild + " was here");
    BaseSDKInterface::initCallbackEvent.Add(&SdkHandler);
    auto& kept = engine::SceneObject::Create("Watch Ticker");
    engine::DontDestroyOnLoad(kept);
    kept.AddComponent<Ticker>();
    // The game moves on to a scene of its own.
    engine::SceneManager::AddToBuild("Watch Scene", [] { engine::SceneObject::Create("Watch Thing"); });
    engine::SceneManager::LoadScene("Watch Scene");
  }
};

}  // namespace

TESSERA_MODULE("AssetManager", "AssetManager, Version=watch-" WATCH_ENTRY_BUILD) {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
  module.Type("Quillfen.AssetManager.Update.UpdateController").Field("isSDKInit", &UpdateController::isSDKInit);
  module.Type("WatchEntry.Build").Field("name", &Build::name);
}
