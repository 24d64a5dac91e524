// The sample entry module: what the launcher boots. A game team's own entry module has the same
// shape: a type `StartGame` with a class-wide `StartGameGo()` that takes no arguments.
#include "Main/ShellInfo.h"
#include "engine/Log.h"
#include "runtime/ModuleBuilder.h"

namespace {

struct StartGame {
  static void StartGameGo() { engine::Log::Info("StartGame: the game has started in " + Main::ShellInfo::Describe()); }
};

}  // namespace

TESSERA_MODULE("AssetManager", "AssetManager, Version=1.0.0") {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
}
