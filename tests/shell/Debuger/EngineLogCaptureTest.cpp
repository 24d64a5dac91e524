// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "Debuger/EngineLogCapture.h"

#include <gtest/gtest.h>

#include "ConsoleFixture.h"

/// Logs from a function the stack text can name: exported, not inlined, not left by a tail call.
[[gnu::noinline]] void LogSomethingFromTheGame() {
  engine::Log::Warning("captured");
  // The empty asm counts as work after the call, so the compiler cannot turn the call into a jump
  // and this function's frame is still on the stack when the entry is captured.
  asm volatile("" ::: "memory");
}

namespace {

using namespace console_testing;

TEST(EngineLogCapture, KeepsOnlyTheFramesOfTheCodeThatLogged) {
  // The LogError frame lies below the game's own and must go too, so trimming looks at each line
  // and does not stop at the first one it keeps. LogMessage stays although its name begins with
  // "Log". The last line has no newline here but gets one in the result.
  const std::string stack =
      "engine::Log::Info(std::basic_string_view<char, std::char_traits<char> >)\n"
      "Zelvane::Debuger::Console::Log(std::optional<std::basic_string_view<char> >, std::basic_string_view<char>)\n"
      "Zelvane::Debuger::ZelvaneDebuger::Log(std::optional<std::basic_string_view<char> >, "
      "std::basic_string_view<char>)\n"
      "game::Shop::Buy(int)\n"
      "Zelvane::Debuger::ZelvaneDebuger::LogError(std::optional<std::basic_string_view<char> >, "
      "std::basic_string_view<char>)\n"
      "Zelvane::Debuger::Console::LogMessage(Zelvane::Debuger::Message&)\n"
      "main";
  EXPECT_EQ(Zelvane::Debuger::TrimLoggingFrames(stack),
            "game::Shop::Buy(int)\nZelvane::Debuger::Console::LogMessage(Zelvane::Debuger::Message&)\nmain\n");
  // The trimmed stack keeps its final newline inside the colour tag, which is why the live test
  // below expects the text to end with a newline and then the closing tags.
  EXPECT_EQ(Zelvane::Debuger::EngineLogMessageText("hello", "game::Shop::Buy(int)\n"),
            "hello\n<i><color=#808080>game::Shop::Buy(int)\n</color></i>");
}

class EngineLogCaptureTest : public ConsoleTest {};

TEST_F(EngineLogCaptureTest, EveryEntryBecomesAnEngineMessage) {
  engine_.reset();  // a console subscribes at its creation
  Console::isNeedBindEngineLog = true;
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  engine_ = std::make_unique<engine::Engine>(config);
  auto console = Console::Instance();
  ASSERT_TRUE(console);

  LogSomethingFromTheGame();
  // The entry was logged as a warning, yet it must arrive as ENGINE.
  Message last = console->GetAllCurrentTypeMessages().back();
  EXPECT_EQ(last.type, MessageType::ENGINE);
  EXPECT_TRUE(last.text.starts_with("captured\n<i><color=#808080>")) << last.text;
  EXPECT_TRUE(last.text.ends_with("\n</color></i>")) << last.text;
  EXPECT_EQ(last.text.find("engine::Log::"), std::string::npos);
  EXPECT_NE(last.text.find("LogSomethingFromTheGame"), std::string::npos) << last.text;
  EXPECT_TRUE(last.ToGUIString().starts_with("<color=#63C5FF>*** captured"));
}

}  // namespace
