/*
 * Forwards logging, registration and command calls to the console while the log switch is on. The
 * switch is the console's own, so nothing is stored here. A call made while it is off is dropped,
 * not queued, and turning the switch on later does not replay it.
 */
#include "Debuger/ZelvaneDebuger.h"

namespace Zelvane::Debuger {

void ZelvaneDebuger::SetEnableLog(bool value) {
  // Closing goes first, while the switch still lets the window act. A closed window needs no
  // closing, and asking would make a console where the game wants none.
  if (!value && Console::IsOpen()) Console::SetIsOpen(false);
  Console::SetLogEnabled(value);
}

void ZelvaneDebuger::Log(engine::TextArg message) {
  // The empty custom type stands for the default queue.
  if (EnableLog()) Console::Log(message, std::string_view());
}

void ZelvaneDebuger::Log(engine::TextArg message, std::string_view customType) {
  if (EnableLog()) Console::Log(message, customType);
}

void ZelvaneDebuger::LogError(engine::TextArg message) {
  if (EnableLog()) Console::LogError(message, std::string_view());
}

void ZelvaneDebuger::LogError(engine::TextArg message, std::string_view customType) {
  if (EnableLog()) Console::LogError(message, customType);
}

void ZelvaneDebuger::LogWarning(engine::TextArg message) {
  if (EnableLog()) Console::LogWarning(message, std::string_view());
}

void ZelvaneDebuger::LogWarning(engine::TextArg message, std::string_view customType) {
  if (EnableLog()) Console::LogWarning(message, customType);
}

void ZelvaneDebuger::RegisterCommand(const std::string& commandString, CommandHandler commandCallback,
                                     const std::string& CMD_Discribes) {
  if (EnableLog()) Console::RegisterCommand(commandString, std::move(commandCallback), CMD_Discribes);
}

void ZelvaneDebuger::UnRegisterCommand(const std::string& commandString) {
  // With the switch off the removal is skipped too, so a command registered earlier stays in the
  // console.
  if (EnableLog()) Console::UnRegisterCommand(commandString);
}

void ZelvaneDebuger::RegisterButton(const std::string& btnName, const std::string& cmd) {
  if (EnableLog()) Console::RegisterButton(btnName, cmd);
}

void ZelvaneDebuger::UnRegisterButton(const std::string& btnName) {
  if (EnableLog()) Console::UnRegisterButton(btnName);
}

void ZelvaneDebuger::ProcessCmd(const std::string& cmd) {
  // Tested before `Instance()` is asked for, so a silenced game does not bring a console into
  // being just to run a line.
  if (!EnableLog()) return;
  if (auto console = Console::Instance()) console->ProcessCmd(cmd);
}

}  // namespace Zelvane::Debuger
