// The transition controller's operations, registered with the runtime so that a loaded game can
// call them by name. The controller is reached through `Instance`, whose result cannot cross the
// module boundary, so each operation is offered class-wide and acts on `Instance`; when there is
// no controller, `Instance` has logged why and the call does nothing.
#include <cstdint>
#include <string>

#include "Main/TransitionBlocks/Scripts/Transitioner.h"
#include "runtime/Runtime.h"

namespace {

TESSERA_MODULE("Main.TransitionBlocks", "Main.TransitionBlocks, Version=" LAUNCHER_SHELL_VERSION) {
  module.Type("Transitioner")
      .Method<void(std::string, bool)>(
          "TransitionToScene",
          +[](std::string sceneName, bool waitUntilReady) {
            if (auto t = Transitioner::Instance()) t->TransitionToScene(std::move(sceneName), waitUntilReady);
          })
      .Method<void(std::int32_t, bool)>(
          "TransitionToScene",
          +[](std::int32_t sceneNumber, bool waitUntilReady) {
            if (auto t = Transitioner::Instance()) t->TransitionToScene(sceneNumber, waitUntilReady);
          })
      .Method(
          "TransitionOutWithoutChangingScene",
          +[] {
            if (auto t = Transitioner::Instance()) t->TransitionOutWithoutChangingScene();
          })
      .Method(
          "TransitionInWithoutChangingScene",
          +[] {
            if (auto t = Transitioner::Instance()) t->TransitionInWithoutChangingScene();
          })
      .Method(
          "FinishTransition", +[] {
            if (auto t = Transitioner::Instance()) t->FinishTransition();
          });
}

}  // namespace
