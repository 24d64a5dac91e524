// A booted engine with the console created, closed and emptied: the core alone, with no sinks and
// no capture of the engine's log.
#pragma once

#include <string>
#include <vector>

#include "Debuger/Console.h"
#include "EngineFixture.h"

namespace console_testing {

using Zelvane::Debuger::Console;
using Zelvane::Debuger::Message;
using Zelvane::Debuger::MessageType;

class ConsoleTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Console::attachShellSinks = false;
    Console::isNeedBindEngineLog = false;
    Console::maxLinesForDisplay = 2000;
    Console::SetIsOpen(false);
    Console::Clear();
    console = Console::Instance().Get();
    ASSERT_NE(console, nullptr);
  }
  void TearDown() override {
    Console::SetIsOpen(false);
    EngineTest::TearDown();
    Console::attachShellSinks = true;
    Console::isNeedBindEngineLog = true;
  }

  /// The texts of the current view, oldest first.
  std::vector<std::string> ViewTexts() {
    std::vector<std::string> texts;
    for (const auto& message : console->GetAllCurrentTypeMessages()) texts.push_back(message.text);
    return texts;
  }
  /// The last message of the current view.
  Message Last() { return console->GetAllCurrentTypeMessages().back(); }

  Console* console = nullptr;
};

}  // namespace console_testing
