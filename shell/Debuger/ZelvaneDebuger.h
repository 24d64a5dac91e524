// The game's logging facade: every call passes one switch, so a release build silences the console
// without touching the game's code. When the switch is on, each call is exactly one call into the
// console, which the first such call creates.
#pragma once

#include <string>
#include <string_view>

#include "Debuger/Console.h"
#include "Main/Export.h"
#include "engine/Nullable.h"

namespace Zelvane::Debuger {

/// The debug tools' entry point for the loaded game.
class LAUNCHER_SHELL_API ZelvaneDebuger {
 public:
  /// Whether calls reach the console.
  static bool EnableLog() noexcept { return Console::LogEnabled(); }
  /// Turning it off closes the console window first; turning it on does not reopen it.
  static void SetEnableLog(bool value);

  /// Logs a line to the default queue.
  static void Log(engine::TextArg message);
  /// Logs a line under a custom type.
  static void Log(engine::TextArg message, std::string_view customType);
  /// Logs an error to the default queue.
  static void LogError(engine::TextArg message);
  /// Logs an error under a custom type.
  static void LogError(engine::TextArg message, std::string_view customType);
  /// Logs a warning to the default queue.
  static void LogWarning(engine::TextArg message);
  /// Logs a warning under a custom type.
  static void LogWarning(engine::TextArg message, std::string_view customType);
  /// Registers a console command.
  static void RegisterCommand(const std::string& commandString, CommandHandler commandCallback,
                              const std::string& CMD_Discribes);
  /// Removes a console command.
  static void UnRegisterCommand(const std::string& commandString);
  /// Adds a button to the console window (shown at its next opening).
  static void RegisterButton(const std::string& btnName, const std::string& cmd);
  /// Removes a button.
  static void UnRegisterButton(const std::string& btnName);
  /// Runs a command line as if typed; nothing once the console is gone.
  static void ProcessCmd(const std::string& cmd);
};

}  // namespace Zelvane::Debuger
