// Threaded: the console's view read from another thread
#include "Debuger/Console.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "ConsoleFixture.h"
#include "engine/SceneObject.h"

namespace {

using namespace console_testing;

/// Logs `count` messages whose display forms are each `length` characters long (SYSTEM: no stamp).
void LogOfLength(int count, std::size_t length) {
  // The markup takes 26 characters, so a length of 100 leaves 74 letters. Lengths below 26 must
  // not be passed, as the unsigned subtraction would wrap around.
  const std::size_t overhead = std::string("<color=#00FF00># </color>\n").size();
  for (int i = 0; i < count; ++i) {
    Message message = Message::System(std::string(length - overhead, 'a' + static_cast<char>(i % 26)));
    Console::Instance()->LogMessage(message);
  }
}

TEST_F(ConsoleTest, CustomTypeGoesToItsOwnQueueAndFilter) {
  Console::Log(std::string_view("x"), "Net");
  Console::Log(std::string_view("plain"), "");
  EXPECT_EQ(ViewTexts().size(), 1u);
  EXPECT_TRUE(std::regex_match(ViewTexts()[0], std::regex(R"(\[\d\d:\d\d:\d\d\] plain)")));

  // The queue is found without regard to case, while the message keeps the spelling it was logged
  // with.
  console->SetShowMessageCustom("NET");
  ASSERT_EQ(ViewTexts().size(), 1u);
  EXPECT_TRUE(std::regex_match(ViewTexts()[0], std::regex(R"(\[Net\]\[\d\d:\d\d:\d\d\] x)"))) << ViewTexts()[0];
  EXPECT_EQ(Last().customType, "Net");

  console->SetShowMessageCustom("never-seen");
  EXPECT_TRUE(ViewTexts().empty());
  EXPECT_EQ(console->CaculateCurrentMaxMsgCount(), 0);
}

TEST_F(ConsoleTest, TypeFilterAndCounts) {
  Console::LogWarning(std::string_view("w"), "");
  Console::LogError(std::string_view("e"), "");
  Console::LogError(std::string_view("e2"), "");
  Console::Log(std::string_view("o"), MessageType::OUTPUT);
  // Types without a name, the first of them too, are filtered as the named ones are.
  for (const int type : {7, 7, 40}) Console::Log(std::to_string(type), static_cast<MessageType>(type));
  Console::Log(std::string_view("o"), MessageType::OUTPUT);
  const std::pair<std::int32_t, std::vector<std::string>> views[] = {
      {2, {"e", "e2"}}, {5, {"o", "o"}}, {7, {"7", "7"}}, {40, {"40"}}, {9, {}}};
  for (const auto& [type, texts] : views) {
    console->SetShowMessageType(type);
    EXPECT_EQ(console->CaculateCurrentMaxMsgCount(), static_cast<std::int32_t>(texts.size())) << type;
    std::vector<std::string> shown;
    for (const auto& message : console->GetAllCurrentTypeMessages())
      shown.push_back(message.text.substr(message.text.find(' ') + 1));
    EXPECT_EQ(shown, texts) << type;
  }
  console->SetShowMessageType(-1);
  EXPECT_EQ(console->CaculateCurrentMaxMsgCount(), 8);
  EXPECT_EQ(Last().ToGUIString(), "<color=#FFFFFF>= o\n</color>");  // OUTPUT by Log with a type is white
}

TEST_F(ConsoleTest, QueueHoldsAtMost2001AndDropsTheOldest) {
  // The fixture sets the limit to 2000 and a queue may hold one more. Messages 0 to 2001 are
  // logged, so only "0" is dropped.
  for (int i = 0; i < 2002; ++i) Console::Log(std::to_string(i), MessageType::SYSTEM);
  const auto texts = ViewTexts();
  ASSERT_EQ(texts.size(), 2001u);
  EXPECT_EQ(texts.front(), "1");
  EXPECT_EQ(texts.back(), "2001");
  // The cap is per queue: a custom queue starts empty and the default one keeps its size.
  for (int i = 0; i < 3; ++i) Console::Log(std::string_view("n"), "net");
  EXPECT_EQ(ViewTexts().size(), 2001u);
  // Filter 3 selects SYSTEM. Its count must go down with each dropped message, or it would read
  // 2002 here.
  console->SetShowMessageType(3);
  EXPECT_EQ(console->CaculateCurrentMaxMsgCount(), 2001);
}

TEST_F(ConsoleTest, PagesOf4000CharacterMessagesHoldThree) {
  LogOfLength(10, 4000);
  console->maxMsgCount = console->CaculateCurrentMaxMsgCount();
  console->beginMsgIndex = 0;
  EXPECT_EQ(console->FindEndMsgIndexFromBegin(), 2);
  console->endMsgIndex = 9;
  EXPECT_EQ(console->FindBeginMsgIndexFromEnd(), 7);

  // Back from the last page, then forward again: the last full page, following the end again.
  console->beginMsgIndex = 7;
  console->needAutoToMax = true;
  console->AddPage(-1);
  EXPECT_EQ(console->endMsgIndex, 7);
  EXPECT_EQ(console->beginMsgIndex, 5);
  EXPECT_FALSE(console->needAutoToMax);
  console->AddPage(1);
  EXPECT_EQ(console->beginMsgIndex, 7);
  EXPECT_EQ(console->endMsgIndex, 9);
  EXPECT_TRUE(console->needAutoToMax);
  EXPECT_EQ(console->currentPersent(), 100);

  // Back to the start: the first page is a full page counted from the start.
  while (console->beginMsgIndex > 0) console->AddPage(-1);
  EXPECT_EQ(console->endMsgIndex, 2);
  EXPECT_EQ(console->currentPersent(), 22);  // 2 / 9 × 100, truncated
  console->AddPage(-1);
  EXPECT_EQ(console->beginMsgIndex, 0);
  console->needAutoToMax = true;
  console->AddPage(1);
  EXPECT_EQ(console->endMsgIndex, 4);
  EXPECT_FALSE(console->needAutoToMax) << "a page short of the end stops following it";

  // Exactly at the limit: three of 3333 come to 9999, which a page passes only with a fourth.
  Console::Clear();
  LogOfLength(5, 3333);
  console->beginMsgIndex = 0;
  EXPECT_EQ(console->FindEndMsgIndexFromBegin(), 3);
  console->endMsgIndex = 4;
  EXPECT_EQ(console->FindBeginMsgIndexFromEnd(), 1);
}

// A message that passes the page's limit alone is a page by itself; the turn beyond it starts next
// to it, so that neither direction stops at it.
TEST_F(ConsoleTest, PagingGetsPastAMessageLongerThanAPage) {
  using Page = std::pair<std::int32_t, std::int32_t>;
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
    std::vector<Page> back;     // from the last page until the first
    std::vector<Page> forward;  // from there until the last
  };
  const std::vector<std::size_t> five(5, 1000);
  const std::vector<std::size_t> three(3, 1000);
  auto join = [](std::initializer_list<std::vector<std::size_t>> parts) {
    std::vector<std::size_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"one amid short ones", join({five, {12000}, five}), {{5, 10}, {5, 5}, {0, 5}}, {{5, 5}, {5, 10}}},
      {"the last one", join({five, {12000}}), {{5, 5}, {0, 5}}, {}},  // the first page reaches the end
      {"two together",
       join({three, {12000, 12000}, three}),
       {{4, 7}, {4, 4}, {3, 3}, {0, 3}},
       {{3, 3}, {4, 4}, {4, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Console::Clear();
    for (const std::size_t length : c.lengths) LogOfLength(1, length);
    console->maxMsgCount = console->CaculateCurrentMaxMsgCount();
    console->endMsgIndex = console->maxMsgCount - 1;
    console->beginMsgIndex = console->FindBeginMsgIndexFromEnd();
    auto walk = [&](std::int32_t direction) {
      std::vector<Page> pages = {{console->beginMsgIndex, console->endMsgIndex}};
      for (int turn = 0; turn < 20; ++turn) {
        console->AddPage(direction);
        const Page page(console->beginMsgIndex, console->endMsgIndex);
        if (page == pages.back()) break;
        pages.push_back(page);
      }
      return pages;
    };
    EXPECT_EQ(walk(-1), c.back);
    std::vector<Page> forward = walk(1);
    forward.erase(forward.begin());  // the first page, where the walk back ended
    EXPECT_EQ(forward, c.forward);
    EXPECT_EQ(console->endMsgIndex, console->maxMsgCount - 1);
  }
}

TEST_F(ConsoleTest, OpenViewFollowsTheEndAsMessagesArrive) {
  Console::SetIsOpen(true);
  LogOfLength(30, 1000);
  EXPECT_EQ(console->maxMsgCount, 30);
  EXPECT_EQ(console->endMsgIndex, 29);
  EXPECT_EQ(console->beginMsgIndex, 20);  // ten messages of 1000 pass 9999
  EXPECT_TRUE(console->isNeedRefreshContent);
  // The page moves to end at 20 and no longer follows, so the next message raises only the total.
  console->AddPage(-1);
  LogOfLength(1, 1000);
  EXPECT_EQ(console->endMsgIndex, 20);  // not following the end any more
  EXPECT_EQ(console->maxMsgCount, 31);
}

TEST_F(ConsoleTest, FollowedPageMatchesAFullCountThroughCapAndClear) {
  // The whole queue, and type filters whose messages the others interleave: INPUT, and a type
  // without a name, whose messages stop for a while, so that its view empties and fills again.
  // Midway the view switches to another filter and back, each time picking up its page anew.
  const MessageType odd = static_cast<MessageType>(40);
  const std::int32_t input = static_cast<std::int32_t>(MessageType::INPUT);
  for (const std::int32_t filter : {-1, input, 40}) {
    SCOPED_TRACE(filter);
    Console::Clear();
    Console::maxLinesForDisplay = 40;
    Console::SetIsOpen(true);
    console->SetShowMessageType(filter);
    auto bruteBegin = [&] {
      auto view = console->GetAllCurrentTypeMessages();
      std::size_t length = 0;
      for (int i = static_cast<int>(view.size()) - 1; i >= 0; --i) {
        length += view[static_cast<std::size_t>(i)].GUILength();
        if (length > 9999) return i;
      }
      return 0;
    };
    for (int i = 0; i < 240; ++i) {
      if (i == 120) console->ClearLog();
      if (i == 60) console->SetShowMessageType(filter == input ? -1 : input);
      if (i == 80) console->SetShowMessageType(filter);
      // Runs of each type: 11 of INPUT, then 3 SYSTEM, 1 odd (none from 50 to 99) and 2 SYSTEM.
      const int step = i % 17;
      const bool oddOne = step == 14 && (i / 50) % 2 == 0;
      const MessageType type = step < 11 ? MessageType::INPUT : oddOne ? odd : MessageType::SYSTEM;
      // Twenty display forms of 1111 first: nine come to exactly 9999, which a page passes only
      // with a tenth.
      const std::size_t overhead = Message(std::string(), type, Message::defaultColor, "").GUILength();
      const std::size_t length = i < 20 ? 1111 - overhead : 100 + static_cast<std::size_t>((i * 7919) % 2900);
      const std::string text(length, 'a' + static_cast<char>(i % 26));
      Message message = type == MessageType::INPUT ? Message::Input(text)
                        : type == odd              ? Message::Log(text, odd)
                                                   : Message::System(text);
      ASSERT_TRUE(i >= 20 || message.GUILength() == 1111) << i;
      console->LogMessage(message);  // appended as the factories do, then shown
      ASSERT_EQ(console->endMsgIndex, console->CaculateCurrentMaxMsgCount() - 1) << i;
      ASSERT_EQ(console->beginMsgIndex, bruteBegin()) << i;
    }
    EXPECT_GT(console->maxMsgCount, 1);
  }
}

TEST_F(ConsoleTest, PercentAndEmptyViews) {
  LogOfLength(7, 100);
  console->maxMsgCount = 7;
  console->endMsgIndex = 3;
  // The percentage is the end index over the last index: 3 / 6.
  EXPECT_EQ(console->currentPersent(), 50);
  console->endMsgIndex = 4;
  EXPECT_EQ(console->currentPersent(), 66);  // 4 / 6 × 100, truncated, not rounded
  console->maxMsgCount = 0;
  EXPECT_EQ(console->currentPersent(), 0);

  console->SetShowMessageCustom("nothing");
  console->beginMsgIndex = 0;
  console->endMsgIndex = 4;  // a page left over from a longer view
  // In an empty view the leftover page becomes 0 to -1, a range with nothing in it.
  EXPECT_EQ(console->FindEndMsgIndexFromBegin(), -1);
  EXPECT_EQ(console->FindBeginMsgIndexFromEnd(), 0);
  // One message makes the last index 0, so dividing by it has to be avoided and the result is 0.
  console->maxMsgCount = 1;
  EXPECT_EQ(console->currentPersent(), 0);
}

TEST_F(ConsoleTest, OpeningReturnsToTheDefaultViewAndItsLastPage) {
  LogOfLength(3, 100);
  console->SetShowMessageCustom("net");
  console->needAutoToMax = false;
  bool shown = false;
  // The listener looks at the view during the event itself, so the test fails if the default view
  // were restored only after listeners are told.
  engine::Connection window = console->Listen({Zelvane::Debuger::ConsoleEvent::Kind::opened},
                                              [&](const auto&) { shown = console->currentShowMessageCustom.empty(); });
  Console::SetIsOpen(true);
  EXPECT_TRUE(Console::IsOpen());
  EXPECT_TRUE(shown);
  EXPECT_EQ(console->currentShowMessageCustom, "");
  EXPECT_EQ(console->endMsgIndex, 2);
  EXPECT_TRUE(console->needAutoToMax);
}

TEST(ConsoleLifeTest, ClearBeforeAnyConsoleCreatesItAndEmptiesEverything) {
  testing_support::TempDir dir;
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  engine::Engine engine(config);
  engine::SceneManager::AddToBuild("Boot", {});
  engine.Boot();
  // The custom type puts this message in a queue other than the banner's, so Clear has two queues
  // to empty.
  Console::Log(std::string_view("left from before"), "asset");  // creates the console with its banner
  Console::Clear();
  auto console = Console::Instance();
  ASSERT_TRUE(console);
  EXPECT_TRUE(console->GetAllCurrentTypeMessages().empty());
  console->SetShowMessageCustom("asset");
  EXPECT_TRUE(console->GetAllCurrentTypeMessages().empty());
}

TEST(ConsoleLifeTest, BannerSingletonObjectAndNoReturnAfterDestruction) {
  testing_support::TempDir dir;
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  engine::Engine engine(config);
  engine::SceneManager::AddToBuild("Boot", {});
  engine::SceneManager::AddToBuild("Second", {});
  engine.Boot();
  auto console = Console::Instance();
  ASSERT_TRUE(console);
  Message banner = console->GetAllCurrentTypeMessages().back();
  EXPECT_EQ(banner.ToGUIString(), "<color=#00FF00># Zelvane Console\nEnter> '?' For Help</color>\n");
  EXPECT_EQ(console->Owner().name, "(singleton) Zelvane.Debuger.Console");
  EXPECT_EQ(Console::Instance(), console);

  engine.Step(0.1f);
  engine::SceneManager::LoadScene("Second");
  engine.Step(0.1f);
  EXPECT_TRUE(console) << "kept across scene loads";

  int endings = 0;
  const engine::Connection ending =
      console->Listen({Zelvane::Debuger::ConsoleEvent::Kind::ending}, [&](const auto&) { ++endings; });
  engine::DestroyImmediate(console->Owner());
  EXPECT_EQ(endings, 1) << "its sinks are told it ends";
  EXPECT_FALSE(console);
  EXPECT_FALSE(Console::Instance());
  EXPECT_FALSE(Console::Log(std::string_view("dropped"), ""));
  EXPECT_FALSE(engine::SceneObject::Find("(singleton) Zelvane.Debuger.Console"));
}

TEST_F(ConsoleTest, CopiesOfAConsoleRemoveThemselves) {
  auto& copy = engine::Instantiate(console->Owner());
  auto copied = copy.GetComponent<Console>();
  ASSERT_TRUE(copied);
  // The copy is still there right after Instantiate and is gone after a frame, while the original
  // stays the singleton.
  Step();
  EXPECT_FALSE(copied);
  EXPECT_TRUE(Console::Instance());
  EXPECT_EQ(Console::Instance().Get(), console);
}

TEST_F(ConsoleTest, ViewIsReadSafelyFromAnotherThread) {
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) (void)console->GetAllCurrentTypeMessages();
  });
  // Odd numbers go to the default queue and even ones to "net", 1500 each, which stays under the
  // limit of 2001 so that none are dropped.
  for (int i = 0; i < 3000; ++i) Console::Log(std::string_view("line"), i % 2 ? "" : "net");
  done = true;
  // The thread has to be joined before the test returns, since destroying a running std::thread
  // ends the program.
  reader.join();
  EXPECT_EQ(console->CaculateCurrentMaxMsgCount(), 1500);
}

}  // namespace
