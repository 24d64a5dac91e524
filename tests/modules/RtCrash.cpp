// An entry module that crashes on purpose, for the crash reports: its console command "crash"
// writes through a null pointer, aborts, or lets an exception escape a thread of its own, each
// two calls deep in the module. Its command "chatter PER-FRAME TOTAL" logs numbered lines
// ("chatter 1", …), that many each frame, for the fleet export.
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Debuger/ZelvaneDebuger.h"
#include "engine/Component.h"
#include "engine/SceneObject.h"
#include "runtime/ModuleBuilder.h"

using Zelvane::Debuger::ZelvaneDebuger;

namespace Crasher {

int* volatile nowhere = nullptr;

// The undefined-behaviour checker would stop at the null store first: this one must fault.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void WriteThrough(int* target) {
  *static_cast<volatile int*>(target) = 1;
}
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

class Chatter : public engine::ComponentOf<Chatter> {
 public:
  int perFrame = 1, total = 0, said = 0;
  void Update() override {
    for (int i = 0; i < perFrame && said < total; ++i) ZelvaneDebuger::Log("chatter " + std::to_string(++said));
  }
};

std::optional<std::string> Chat(const std::vector<std::string>& pieces) {
  auto& chatter = engine::SceneObject::Create("Chatter").AddComponent<Chatter>();
  engine::DontDestroyOnLoad(chatter.Owner());
  chatter.perFrame = pieces.size() > 1 ? std::stoi(pieces[1]) : 1;
  chatter.total = pieces.size() > 2 ? std::stoi(pieces[2]) : 100;
  return "chattering";
}

}  // namespace Crasher

struct StartGame {
  static void StartGameGo() {
    ZelvaneDebuger::RegisterCommand("crash", &Crasher::Crash, "crash null|abort|thread");
    ZelvaneDebuger::RegisterCommand("chatter", &Crasher::Chat, "chatter PER-FRAME TOTAL");
  }
};

TESSERA_MODULE("RtCrash", "RtCrash, Version=1.0.0") {
  module.Type("StartGame").Method("StartGameGo", &StartGame::StartGameGo);
}
