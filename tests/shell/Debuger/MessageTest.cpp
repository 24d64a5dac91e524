/*
 * Checks how a message builds its stored text and, from that, the coloured form shown in the
 * window. The constructor adds prefix and time stamp to the text once, and ToGUIString wraps the
 * result by type and keeps it in the message. The factories are tested with a live console,
 * because they also queue what they make.
 */
#include "Debuger/Message.h"

#include <gtest/gtest.h>

#include <regex>

#include "ConsoleFixture.h"

namespace {

using namespace console_testing;
using Zelvane::Debuger::MessageType;

// The place of the line feed differs by type: output has it inside the colour tag and engine
// messages have none after it. A value outside the enumeration takes the normal form.
TEST(MessageTest, DisplayFormOfEveryType) {
  const std::pair<MessageType, const char*> cases[] = {
      {MessageType::NORMAL, "<color=#FFFFFF>x</color>\n"},
      {MessageType::WARNING, "<color=#FFFFFF>* x</color>\n"},
      {MessageType::ERROR, "<color=#FFFFFF>** x</color>\n"},
      {MessageType::SYSTEM, "<color=#FFFFFF># x</color>\n"},
      {MessageType::INPUT, "<color=#FFFFFF>>>> x</color>\n"},
      {MessageType::OUTPUT, "<color=#FFFFFF>= x\n</color>"},
      {MessageType::ENGINE, "<color=#FFFFFF>*** x</color>"},
      {static_cast<MessageType>(42), "<color=#FFFFFF>x</color>\n"},
  };
  for (const auto& [type, form] : cases) {
    Message message;
    message.text = "x";
    message.type = type;
    EXPECT_EQ(message.ToGUIString(), form) << static_cast<int>(type);
  }
}

// Line feeds at both ends are removed first, then each remaining line gets its own "= ". Empty
// lines inside the text are kept, and an empty text still gives one marked line.
TEST(MessageTest, OutputSplitsLinesAfterTrimmingLineFeeds) {
  Message message(std::string_view("\na\nb\n"), MessageType::OUTPUT, Message::outputColor, "");
  EXPECT_EQ(message.ToGUIString(), "<color=#00FFFF>= a\n= b\n</color>");
  Message inner(std::string_view("\n\na\n\nb"), MessageType::OUTPUT, Message::outputColor, "");
  EXPECT_EQ(inner.ToGUIString(), "<color=#00FFFF>= a\n= \n= b\n</color>");
  Message empty(std::string_view(""), MessageType::OUTPUT, Message::outputColor, "");
  EXPECT_EQ(empty.ToGUIString(), "<color=#00FFFF>= \n</color>");
}

// The custom type comes first, then the stamp. System, input, output and engine messages carry no
// stamp, and a missing text becomes "<null>" behind the prefix alone.
TEST(MessageTest, TextCarriesStampAndCustomPrefix) {
  Message stamped(std::string_view("connected"), MessageType::NORMAL, Message::defaultColor, "net");
  EXPECT_TRUE(std::regex_match(stamped.text, std::regex(R"(\[net\]\[\d\d:\d\d:\d\d\] connected)"))) << stamped.text;
  EXPECT_EQ(stamped.customType, "net");
  for (auto type : {MessageType::SYSTEM, MessageType::INPUT, MessageType::OUTPUT, MessageType::ENGINE}) {
    Message plain(std::string_view("x"), type, Message::defaultColor, "");
    EXPECT_EQ(plain.text, "x");
  }
  Message none(std::nullopt, MessageType::SYSTEM, Message::systemColor, "");
  EXPECT_EQ(none.text, "<null>");
  Message noneStamped(std::nullopt, MessageType::ERROR, Message::errorColor, "Asset");
  EXPECT_EQ(noneStamped.text, "[Asset]<null>");  // none is not stamped
}

// Building the form fills the cache of that copy only, so the original's stays empty. Once filled,
// the cache is returned as it is, which the planted text "cached" and its length of 6 prove. Code
// that changes a message's text after that would still see the old form.
TEST(MessageTest, EachCopyKeepsItsOwnCache) {
  Message original(std::string_view("x"), MessageType::SYSTEM, Message::systemColor, "");
  Message copy = original;
  EXPECT_EQ(copy.ToGUIString(), "<color=#00FF00># x</color>\n");
  EXPECT_TRUE(original.formatted.empty());
  copy.formatted = "cached";
  EXPECT_EQ(copy.ToGUIString(), "cached");
  EXPECT_EQ(copy.GUILength(), 6u);
}

using MessageFactoryTest = ConsoleTest;

TEST_F(MessageFactoryTest, FactoriesPickTypeColourAndQueue) {
  struct Case {
    Message made;
    MessageType type;
    const char* hex;
  };
  // Building this table already runs the factories, and each call queues its message on the
  // console.
  const Case cases[] = {
      {Message::Log(std::string_view("a"), ""), MessageType::NORMAL, "FFFFFF"},
      {Message::Log(std::string_view("a"), "", engine::Color::Blue()), MessageType::NORMAL, "0000FF"},
      {Message::Log(std::string_view("a"), MessageType::OUTPUT), MessageType::OUTPUT, "FFFFFF"},
      {Message::System(std::string_view("a")), MessageType::SYSTEM, "00FF00"},
      {Message::Warning(std::string_view("a"), ""), MessageType::WARNING, "FFEB04"},
      {Message::Error(std::string_view("a"), ""), MessageType::ERROR, "FF0000"},
      {Message::Output(std::string_view("a")), MessageType::OUTPUT, "00FFFF"},
      {Message::Input(std::string_view("a")), MessageType::INPUT, "00FF00"},
      {Message::Engine(std::string_view("a")), MessageType::ENGINE, "63C5FF"},
  };
  // Each case is copied, so the form is cached in the copy. Copying queues nothing, as the count
  // below shows.
  for (auto c : cases) {
    EXPECT_EQ(c.made.type, c.type);
    // The opening tag is 8 characters, 6 hex digits and the closing bracket, 15 in all.
    EXPECT_EQ(c.made.ToGUIString().substr(0, 15), std::string("<color=#") + c.hex + ">");
  }
  EXPECT_EQ(console->GetAllCurrentTypeMessages().size(), std::size(cases));
}

}  // namespace
