// Entry modules for the boot controller's tests, one variant per way an entry can be wrong.
#include <cstdint>
#include <string>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "runtime/ModuleBuilder.h"

namespace {

// Supplies the functions that the registration block below exposes as the game's entry point. One
// BOOT_ENTRY_ macro chosen at build time decides which function is registered and under which type
// and method name, so each build yields a module with one particular defect, or none.
struct StartGame {
  static void StartGameGo() { engine::Log::Info("entry point ran"); }
  static void StartGameGoWith(std::int32_t) { engine::Log::Info("entry point ran with an argument"); }
  static void Fail() { throw engine::Error("the game could not start"); }
};

}  // namespace

TESSERA_MODULE("BootEntry", "BootEntry, Version=1.0.0") {
#if defined(BOOT_ENTRY_Ok)
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
#elif defined(BOOT_ENTRY_NoStartGame)
  module.Type("Game.StartGame").Method("StartGameGo", &StartGame::StartGameGo);  // in a namespace: not the entry
#elif defined(BOOT_ENTRY_NoEntryMethod)
  // The type is right but the method name is not, so a lookup of StartGameGo finds nothing.
  module.Type("StartGame").Method("StartGameGoLater", &StartGame::StartGameGo);
#elif defined(BOOT_ENTRY_Ambiguous)
  // Two overloads share the entry's name, so the name alone does not settle which one to call.
  module.Type("StartGame")
      .Method("StartGameGo", &StartGame::StartGameGo)
      .Method("StartGameGo", &StartGame::StartGameGoWith);
#elif defined(BOOT_ENTRY_Throws)
  // The lookup succeeds here; the failure comes from running the entry.
  module.Type("StartGame").Method("StartGameGo", &StartGame::Fail);
#elif defined(BOOT_ENTRY_NeedsArguments)
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGoWith);
#else
#error "choose a BOOT_ENTRY_ variant"
#endif
}
