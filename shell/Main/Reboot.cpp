#include "Main/Reboot.h"

#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/RunSetting.h"
#include "runtime/Runtime.h"

namespace Main {

void ForgetEndedRun() {
  if (engine::Engine::Exists()) throw engine::Error("A run is forgotten only once its engine has gone.");
  // Every class-wide setting and piece of state registered itself where it is defined.
  engine::RunState::ResetAll();

  // The next boot loads its entry module again, under the same names; it must be the one found.
  runtime::RetireLoadedModules();
}

}  // namespace Main
