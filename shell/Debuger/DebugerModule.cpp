// The console's public class-wide members, registered with the runtime so that a loaded game can
// reach them by name. Command handlers cannot cross that boundary as values; a game registers
// commands through the C++ interface it is built against.
#include <string>
#include <string_view>

#include "Debuger/Console.h"
#include "Debuger/ZelvaneDebuger.h"
#include "runtime/Runtime.h"

namespace {

using Zelvane::Debuger::Console;
using Zelvane::Debuger::ZelvaneDebuger;

// Builds a table of names for the runtime, in which each method entry pairs a string with a small
// lambda that forwards to the C++ class. A call by name arrives with its text as string views; the
// lambda copies them into strings for commands and buttons, passes log text on as views, and makes
// the one C++ call. The lambdas capture nothing, so the unary plus can turn each into a plain
// function pointer. No state is kept here: the console and its facade hold it.
TESSERA_MODULE("Debuger", "Debuger, Version=" LAUNCHER_SHELL_VERSION) {
  // The open state goes through a get_ and set_ pair, so a write runs SetIsOpen, while the three
  // settings are registered by address, with no setter of this table in between.
  module.Type("Zelvane.Debuger.Console")
      .Method(
          "Clear", +[] { Console::Clear(); })
      .Method(
          "get_IsOpen", +[] { return Console::IsOpen(); })
      .Method(
          "set_IsOpen", +[](bool open) { Console::SetIsOpen(open); })
      .Method(
          "ProcessCmd",
          +[](std::string_view line) {
            // The instance is looked up on each call and tested first: with no console the line is
            // dropped, and the caller gets no result to tell it so.
            if (auto console = Console::Instance()) console->ProcessCmd(std::string(line));
          })
      .Method(
          "UnRegisterCommand", +[](std::string_view word) { Console::UnRegisterCommand(std::string(word)); })
      .Method(
          "RegisterButton", +[](std::string_view name,
                                std::string_view cmd) { Console::RegisterButton(std::string(name), std::string(cmd)); })
      .Method(
          "UnRegisterButton", +[](std::string_view name) { Console::UnRegisterButton(std::string(name)); })
      .Field("maxLinesForDisplay", Console::maxLinesForDisplay.Address())
      .Field("maxLinesForAsyncRecord", Console::maxLinesForAsyncRecord.Address())
      .Field("isNeedBindEngineLog", Console::isNeedBindEngineLog.Address());
  // The facade: what a loaded game logs through, behind its one switch.
  module.Type("Zelvane.Debuger.ZelvaneDebuger")
      .Method(
          "get_EnableLog", +[] { return ZelvaneDebuger::EnableLog(); })
      .Method(
          "set_EnableLog", +[](bool value) { ZelvaneDebuger::SetEnableLog(value); })
      .Method<void(std::string_view)>(
          "Log", +[](std::string_view message) { ZelvaneDebuger::Log(message); })
      .Method<void(std::string_view, std::string_view)>(
          "Log", +[](std::string_view message, std::string_view type) { ZelvaneDebuger::Log(message, type); })
      .Method<void(std::string_view)>(
          "LogWarning", +[](std::string_view message) { ZelvaneDebuger::LogWarning(message); })
      .Method<void(std::string_view, std::string_view)>(
          "LogWarning",
          +[](std::string_view message, std::string_view type) { ZelvaneDebuger::LogWarning(message, type); })
      .Method<void(std::string_view)>(
          "LogError", +[](std::string_view message) { ZelvaneDebuger::LogError(message); })
      .Method<void(std::string_view, std::string_view)>(
          "LogError", +[](std::string_view message, std::string_view type) { ZelvaneDebuger::LogError(message, type); })
      .Method(
          "UnRegisterCommand", +[](std::string_view word) { ZelvaneDebuger::UnRegisterCommand(std::string(word)); })
      .Method(
          "RegisterButton",
          +[](std::string_view name, std::string_view cmd) {
            // Both parameters have the same type, so swapping name and cmd would still compile;
            // keep the order the same in the lambda and the call.
            ZelvaneDebuger::RegisterButton(std::string(name), std::string(cmd));
          })
      .Method(
          "UnRegisterButton", +[](std::string_view name) { ZelvaneDebuger::UnRegisterButton(std::string(name)); })
      .Method(
          "ProcessCmd", +[](std::string_view line) { ZelvaneDebuger::ProcessCmd(std::string(line)); });
}

}  // namespace
