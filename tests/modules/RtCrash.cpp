// An entry module that crashes on purpose, for the crash reports: its console command "crash"
// writes through a null pointer, aborts, or lets an exception escape a thread of its own, each
// two calls deep in the module.
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Debuger/ZelvaneDebuger.h"
#include "runtime/ModuleBuilder.h"

using Zelvane::Debuger::ZelvaneDebuger;

namespace Crasher {

int* volatile nowhere = nullptr;

[[gnu::noinline]] void WriteThrough(int* target) { *static_cast<volatile int*>(target) = 1; }
[[gnu::noinline]] void GiveUp(int reason) {
  if (reason != 0) std::abort();
}
[[gnu::noinline]] void ThrowOnThread() { throw std::runtime_error("nobody catches this"); }

[[gnu::noinline]] std::optional<std::string> Crash(const std::vector<std::string>& pieces) {
  const std::string how = pieces.size() > 1 ? pieces[1] : "";
  ZelvaneDebuger::Log("about to crash: " + how);
  if (how == "null") WriteThrough(nowhere);
  if (how == "abort") GiveUp(1);
  if (how == "thread") std::thread(&ThrowOnThread).join();
  return "crash null|abort|thread";
}

}  // namespace Crasher

struct StartGame {
  static void StartGameGo() { ZelvaneDebuger::RegisterCommand("crash", &Crasher::Crash, "crash null|abort|thread"); }
};

TESSERA_MODULE("RtCrash", "RtCrash, Version=1.0.0") {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
}
