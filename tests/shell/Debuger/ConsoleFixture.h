// A booted engine with the console created, closed and emptied, and no hooks installed.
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
    Console::hooks = {};
    Console::maxLinesForDisplay = 2000;
    Console::SetIsOpen(false);
    Console::Clear();
    console = Console::Instance().Get();
    ASSERT_NE(console, nullptr);
  }
  void TearDown() override {
    Console::hooks = {};
    Console::SetIsOpen(false);
    EngineTest::TearDown();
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
