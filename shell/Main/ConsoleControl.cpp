/*
 * Opens and closes one console object on demand, copied from the component that last ran Awake;
 * until one has, open requests are ignored.
 */
#include "Main/ConsoleControl.h"

#include "engine/Log.h"
#include "engine/SceneObject.h"

engine::Ref<engine::SceneObject> ConsoleControl::ConsoleObj;
engine::Ref<ConsoleControl> ConsoleControl::_consoleControl;

void ConsoleControl::Awake() {
  engine::DontDestroyOnLoad(Owner());
  _consoleControl = this;
}

void ConsoleControl::ShowConsole(bool toogle) {
  if (toogle) {
    if (!_consoleControl || ConsoleObj || !_consoleControl->console) return;
    engine::Log::Info("open Log");
    ConsoleObj = &engine::Instantiate(*_consoleControl->console);
    engine::DontDestroyOnLoad(*ConsoleObj);
    return;
  }
  if (!ConsoleObj) return;
  engine::Log::Info("close Log");
  engine::DestroyImmediate(*ConsoleObj);
  // Emptying the reference lets a later open request pass the guard above.
  ConsoleObj.Reset();
}
