#include "Main/Reboot.h"

#include "Debuger/Console.h"
#include "Debuger/RemoteConsole.h"
#include "Debuger/ZelvaneDebuger.h"
#include "Main/AMComm/AppPreference.h"
#include "Main/AMComm/WebPreference.h"
#include "Main/BaseSDKInterface.h"
#include "Main/MainScene.h"
#include "Main/SDKManager.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "runtime/Runtime.h"

namespace Main {

void ForgetEndedRun() {
  if (engine::Engine::Exists()) throw engine::Error("A run is forgotten only once its engine has gone.");
  using Zelvane::Debuger::Console;
  Console::ForgetEndedRun();
  Zelvane::Debuger::ZelvaneDebuger::SetEnableLog(true);
  Zelvane::Debuger::RemoteConsole::listenOnAllAddresses = false;

  BaseSDKInterface::ForgetEndedRun();  // the events' handlers are the previous game's functions
  SDKManager::inited = false;          // so the next game's update controller hears of the SDK too

  AMComm::AppPreference::runtime.reset();
  AMComm::WebPreference::runtime.reset();
  MainScene::isAAB = false;

  // The next boot loads its entry module again, under the same names; it must be the one found.
  runtime::RetireLoadedModules();
}

}  // namespace Main
