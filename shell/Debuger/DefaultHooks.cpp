// The console's own remote console, log file and engine-log capture, plugged into its hooks.
#include <memory>

#include "Debuger/AsyncLog.h"
#include "Debuger/Console.h"
#include "Debuger/RemoteConsole.h"

namespace Zelvane::Debuger {

// Returns a hook table whose lambdas keep no objects of their own: the log file and the remote
// console belong to the Console passed in, are created on first use and are reused afterwards.
// Adding a line or stopping does nothing while the console has no log file, so starting comes
// first.
ConsoleHooks DefaultConsoleHooks() {
  ConsoleHooks hooks;
  hooks.bindEngineLog = [](Console& console) {
    // The handler holds the console by reference, so the subscription must end before the console
    // is destroyed.
    return engine::Log::Subscribe([&console](const std::string& condition, const std::string& stack, engine::LogType type) {
      console.HandleEngineLog(condition, stack, type);
    });
  };
  hooks.startAsyncLog = [](Console& console) {
    if (!console.asyncLogFile)
      console.asyncLogFile =
          std::make_unique<AsyncLogFile>(AsyncLogFile::DefaultFolder(), Console::maxLinesForAsyncRecord);
    console.asyncLogFile->StartAsyncWriteLog();
  };
  hooks.addToAsyncWriteBuff = [](Console& console, const std::string& displayForm) {
    if (console.asyncLogFile) console.asyncLogFile->AddToAsyncWriteBuff(displayForm);
  };
  hooks.stopAsyncLog = [](Console& console) {
    if (console.asyncLogFile) console.asyncLogFile->StopAsyncWriteLog();
  };
  hooks.openRemote = [](Console& console, std::int32_t port) {
    if (!console.remoteConsole) console.remoteConsole = std::make_unique<RemoteConsole>(console);
    return console.remoteConsole->Open(port);
  };
  return hooks;
}

}  // namespace Zelvane::Debuger
