// Makes and removes a second, self-contained console object from a template in the scene, when
// the game asks for it.
#pragma once

#include "Main/Export.h"
#include "engine/Component.h"

namespace engine {
class SceneObject;
}

/// Shows or hides a console object cloned from the scene's template.
class LAUNCHER_SHELL_API ConsoleControl final : public engine::ComponentOf<ConsoleControl> {
 public:
  /// The console object's template; scene data.
  engine::Ref<engine::SceneObject> console;

  /// Clones the template (true) or destroys the clone at once (false); a repeat does nothing.
  static void ShowConsole(bool toogle);

  void Awake() override;

 private:
  static engine::Ref<engine::SceneObject> ConsoleObj;
  static engine::Ref<ConsoleControl> _consoleControl;
};
