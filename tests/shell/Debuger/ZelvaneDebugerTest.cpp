/*
 * Exercises the static logging front and its on/off switch against the console singleton behind
 * it. While the switch is off, calls are dropped without a console being made; once it is on, the
 * first call makes one and later calls reach it. Results are read back from the console's current
 * view, its buttons and its window, so the filter in force decides what a test sees.
 */
#include "Debuger/ZelvaneDebuger.h"

#include <gmock/gmock.h>

#include "Debuger/ConsoleSinks.h"
#include "Debuger/ConsoleWindow.h"
#include "EngineFixture.h"
#include "engine/SceneObject.h"

namespace {

using Zelvane::Debuger::Console;
using Zelvane::Debuger::ZelvaneDebuger;

/// A booted engine in which no console has been made yet (one made gets the shell's sinks but does
/// not capture the engine's log); the switch starts on.
class ZelvaneDebugerTest : public testing_support::EngineTest {
 protected:
  // The binding flag is cleared before a test body can make the console, so the console comes up
  // without capturing the engine's log.
  void SetUp() override {
    EngineTest::SetUp();
    Console::isNeedBindEngineLog = false;
    ZelvaneDebuger::SetEnableLog(true);
  }
  // The switch and the binding flag are static and outlive the fixture, so both are put back for
  // later tests. The console is closed while the engine is still up.
  void TearDown() override {
    ZelvaneDebuger::SetEnableLog(true);
    Console::SetIsOpen(false);
    EngineTest::TearDown();
    Console::isNeedBindEngineLog = true;
  }
  // Looks for the singleton's scene object by name, so the question can be asked without going
  // through Console::Instance().
  static bool ConsoleExists() {
    return static_cast<bool>(engine::SceneObject::Find("(singleton) Zelvane.Debuger.Console"));
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const auto& message : Console::Instance()->GetAllCurrentTypeMessages()) texts.push_back(message.text);
    return texts;
  }
};

TEST_F(ZelvaneDebugerTest, SwitchOffDropsEveryCallAndMakesNoConsole) {
  ZelvaneDebuger::SetEnableLog(false);
  EXPECT_FALSE(ZelvaneDebuger::EnableLog());
  ZelvaneDebuger::Log("dropped a");
  ZelvaneDebuger::Log("dropped b", "net");
  ZelvaneDebuger::LogWarning("dropped c");
  ZelvaneDebuger::LogError("dropped d", "net");
  ZelvaneDebuger::RegisterCommand(
      "hi", [](const std::vector<std::string>&) { return std::string("yes"); }, "");
  ZelvaneDebuger::RegisterButton("b", "?");
  ZelvaneDebuger::ProcessCmd("?");
  // This call goes to Console directly, yet the switch still holds: nothing opens and no console
  // is made.
  Console::SetIsOpen(true);
  EXPECT_FALSE(ConsoleExists());
  EXPECT_FALSE(Console::IsOpen());

  ZelvaneDebuger::SetEnableLog(true);
  ZelvaneDebuger::Log("first");
  ASSERT_TRUE(ConsoleExists());
  const auto texts = Texts();  // the queues are class-wide: earlier tests' lines may be there
  EXPECT_THAT(texts, testing::Not(testing::Contains(testing::HasSubstr("dropped"))));
  EXPECT_THAT(texts.back(), testing::EndsWith("first"));
  // The button registered while the switch was off was dropped, not kept for the console made
  // later.
  EXPECT_TRUE(Console::Instance()->Buttons().empty());

  // With a console, an off switch leaves its queues alone.
  ZelvaneDebuger::SetEnableLog(false);
  ZelvaneDebuger::Log("later");
  ZelvaneDebuger::LogError("later");
  EXPECT_EQ(Texts(), texts);
  // Two of the dropped calls carried the type "net", so the view for that type is searched too.
  Console::Instance()->SetShowMessageCustom("net");
  EXPECT_THAT(Texts(), testing::Not(testing::Contains(testing::HasSubstr("dropped"))));
}

TEST_F(ZelvaneDebugerTest, OnForwardsEachCallToTheConsole) {
  ZelvaneDebuger::Log("x", "Net");
  ZelvaneDebuger::LogWarning("w");
  ZelvaneDebuger::LogError("e");
  ZelvaneDebuger::RegisterCommand(
      "hi", [](const std::vector<std::string>& pieces) { return pieces.back(); }, "says hi");
  ZelvaneDebuger::ProcessCmd("hi there");
  ZelvaneDebuger::RegisterButton("b", "hi");
  auto console = Console::Instance();
  ASSERT_EQ(console->Buttons().size(), 1u);
  ZelvaneDebuger::UnRegisterButton("b");
  EXPECT_TRUE(console->Buttons().empty());
  const auto texts = Texts();
  ASSERT_GE(texts.size(), 4u);
  // ProcessCmd adds the typed line and then the reply, so the last three texts are the error, the
  // echo "hi there" and "there", the last piece of the command.
  EXPECT_THAT(texts[texts.size() - 3], testing::EndsWith("] e"));
  EXPECT_EQ(texts[texts.size() - 2], "hi there");
  EXPECT_EQ(texts.back(), "there");
  ZelvaneDebuger::UnRegisterCommand("hi");
  ZelvaneDebuger::ProcessCmd("hi again");
  EXPECT_EQ(Texts().back(), "hi again");  // echoed, no longer answered
  console->SetShowMessageCustom("net");
  // The line logged under "Net" is found by the filter "net", while its prefix keeps the spelling
  // it was logged with.
  EXPECT_THAT(Texts(), testing::ElementsAre(testing::StartsWith("[Net][")));
}

TEST_F(ZelvaneDebugerTest, TurningTheSwitchOffClosesTheWindowAndOnDoesNotReopenIt) {
  Console::SetIsOpen(true);
  ASSERT_TRUE(Console::IsOpen());
  auto* window = Zelvane::Debuger::ConsoleSinks::Of(*Console::Instance())->Window();
  ASSERT_TRUE(window->ui_root_obj);
  ZelvaneDebuger::SetEnableLog(false);
  EXPECT_FALSE(Console::IsOpen());
  // The open flag and the root object are checked separately, because a flag that reads closed
  // would not show a panel left active.
  EXPECT_FALSE(window->ui_root_obj->ActiveSelf());
  ZelvaneDebuger::SetEnableLog(true);
  EXPECT_FALSE(Console::IsOpen());
  EXPECT_FALSE(window->ui_root_obj->ActiveSelf());
}

}  // namespace
