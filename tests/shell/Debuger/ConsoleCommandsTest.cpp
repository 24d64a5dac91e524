// Threaded: "log" starts the log file's writer and "remote" the remote console's listener and sessions
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <stdexcept>

#include "ConsoleFixture.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/RemoteConsole.h"
#include "FreePort.h"
#include "engine/AudioClip.h"
#include "engine/Engine.h"
#include "engine/Errors.h"
#include "engine/Input.h"
#include "engine/PreferenceStore.h"
#include "engine/Profiler.h"
#include "engine/SceneObject.h"
#include "engine/Texture.h"

namespace {

using namespace console_testing;

class ConsoleCommandsTest : public ConsoleTest {
 protected:
  /// Runs a line and returns the reply's text (the last message), or "" when the line got none.
  std::string Run(const std::string& line) {
    console->ProcessCmd(line);
    // Takes the end of whatever view is current, so this is the reply only while the default queue
    // is on view and the filter lets OUTPUT through. In that view a line that gets no answer
    // yields its own echo.
    const auto messages = console->GetAllCurrentTypeMessages();
    return messages.empty() ? "" : messages.back().text;
  }
  // Leaves the type filter at -1 afterwards, so a caller that depends on another filter has to set
  // it again.
  std::vector<Message> Everything() {
    console->SetShowMessageType(-1);
    return console->GetAllCurrentTypeMessages();
  }
};

TEST_F(ConsoleCommandsTest, ClearLeavesOnlyItsReply) {
  Console::Log(std::string_view("a"), "");
  Console::Log(std::string_view("b"), "net");
  // The echo is logged before the handler empties the queues and the reply after it, which is why
  // one message remains. The custom queue goes too, as the end of the test checks.
  EXPECT_EQ(Run("clear"), "clear");
  const auto all = Everything();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, MessageType::OUTPUT);
  console->SetShowMessageCustom("net");
  EXPECT_TRUE(console->GetAllCurrentTypeMessages().empty());
}

TEST_F(ConsoleCommandsTest, TypeFilterCommand) {
  Console::LogError(std::string_view("bad"), "");
  Console::LogWarning(std::string_view("meh"), "");
  struct Case {
    const char* line;
    const char* reply;
    int filter;
    std::size_t shown;   // messages in the view it leaves: each line adds its echo and its reply
    const char* oldest;  // the view's first text after its time stamp, "" when empty
  };
  // Two messages exist at the start and each line adds two, shown or not: 4 after ": 2", 6 after
  // ": -1", 8 after ": x", 10 after ":". A bad or missing number leaves the filter alone, while a
  // number without a type, such as 9, is accepted and matches nothing.
  const Case cases[] = {
      {": 2", "ERROR", 2, 1, "bad"},      {": -1", "ALL", -1, 6, "bad"}, {": x", "参数不正确", -1, 8, "bad"},
      {":", "参数不正确", -1, 10, "bad"}, {": 9", "9", 9, 0, ""},        {": 1", "WARNING", 1, 1, "meh"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    console->SetShowMessageType(-1);
    console->ProcessCmd(c.line);
    EXPECT_EQ(console->currentShowMessageType, c.filter);
    const auto view = ViewTexts();
    ASSERT_EQ(view.size(), c.shown);
    // The oldest text reads like "[12:00:00] bad". Cutting after the last space leaves "bad",
    // which works because the logged texts are single words.
    EXPECT_EQ(view.empty() ? "" : view.front().substr(view.front().rfind(' ') + 1), c.oldest)
        << "its time stamp taken off";
    // Replies are OUTPUT messages, which filters 1, 2 and 9 hide, so the filter is opened to read
    // the reply and then put back for the page check. Under filter 9 the view is empty and the
    // expected end index is -1.
    console->SetShowMessageType(-1);
    EXPECT_EQ(console->GetAllCurrentTypeMessages().back().text, c.reply);
    console->SetShowMessageType(c.filter);
    // The page follows the end of the new view.
    EXPECT_EQ(console->endMsgIndex, console->CaculateCurrentMaxMsgCount() - 1);
  }
}

TEST_F(ConsoleCommandsTest, SpacedLineSplitsIntoItsWords) {
  Console::Log(std::string_view("hello"), "net");
  console->ProcessCmd("  show   net  ");
  EXPECT_EQ(console->currentShowMessageCustom, "net");
  // Only "hello" is in the "net" queue, since the echo and the reply went to the default one.
  ASSERT_EQ(ViewTexts().size(), 1u);
  console->SetShowMessageCustom({});
  const auto texts = ViewTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "  show   net  ");  // the echo keeps every space
  EXPECT_EQ(texts[1], "net");
  EXPECT_EQ(console->GetHistory().history.back(), "  show   net  ");
  EXPECT_EQ(Run("show"), "参数不正确，请传入一个自定义消息类型");
  EXPECT_EQ(console->currentShowMessageCustom, "");
}

TEST_F(ConsoleCommandsTest, NetAndAmSwitchToTheirQueues) {
  console->ProcessCmd("net");
  EXPECT_EQ(console->currentShowMessageCustom, "net");
  console->ProcessCmd("am");
  EXPECT_EQ(console->currentShowMessageCustom, "asset");
  // Both replies were logged to the default queue while a custom one was on view. Back there,
  // echoes stand at 0 and 2 and replies at 1 and 3.
  console->SetShowMessageCustom({});
  const auto texts = ViewTexts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[1], "显示网络信息");
  EXPECT_EQ(texts[3], "显示Loader资源管理信息");
}

TEST_F(ConsoleCommandsTest, OutputToEngineListIsStoredAndReadBack) {
  // Names are put in lower case and repeats dropped, keeping the order of first mention: "Net
  // ASSET net" gives net, asset. The preference stores a space after each name, the last one
  // included.
  EXPECT_EQ(Run("2u Net ASSET net"), "设置 net asset 消息输出到Tessera控制台");
  EXPECT_EQ(console->_outputToEngineMsgType, (std::vector<std::string>{"net", "asset"}));
  EXPECT_EQ(Engine().Preferences().GetString("ZELVANEDEBUG_2U_MSG"), "net asset ");

  // In the editor those types go to the engine's log instead of the console.
  Console::isEditor = true;
  const auto before = Everything().size();
  EXPECT_TRUE(Console::LogWarning(std::string_view("w"), "NET"));
  // The flag is static and would outlive this test. It is switched back before the next lines so
  // that messages of the listed types reach the console again.
  Console::isEditor = false;
  EXPECT_EQ(Everything().size(), before);
  console->SetShowMessageCustom("net");
  EXPECT_TRUE(console->GetAllCurrentTypeMessages().empty());
  ASSERT_FALSE(log.OfType(engine::LogType::Warning).empty());
  // Matching against the list ignores case, but the engine's log gets the type as the caller
  // spelled it.
  EXPECT_EQ(log.OfType(engine::LogType::Warning).back(), "[NET]w");
  console->SetShowMessageCustom({});

  EXPECT_EQ(Run("2u"), "清理所有设置输出到Tessera控制台的消息类型");
  EXPECT_TRUE(console->_outputToEngineMsgType.empty());
  // The fallback differs from the expected value, so a missing key cannot pass for one stored
  // empty.
  EXPECT_EQ(Engine().Preferences().GetString("ZELVANEDEBUG_2U_MSG", "unset"), "");
}

TEST_F(ConsoleCommandsTest, NewConsoleReadsTheStoredList) {
  Engine().Preferences().SetString("ZELVANEDEBUG_2U_MSG", "net asset ");
  // From here on the fixture's raw console pointer must not be used; the rest of the test goes
  // through fresh.
  engine::DestroyImmediate(console->Owner());
  // A later engine run (new session) may create a console again.
  engine_.reset();
  engine::EngineConfig config;
  // The same folder as the first engine's, so that the preference written above is found again.
  config.appFolder = dir.Path();
  // make_unique builds the new engine before the assignment would release an old one, so without
  // the reset above two engines would exist at once.
  engine_ = std::make_unique<engine::Engine>(config);
  engine::SceneManager::AddToBuild("Boot", {});
  engine_->Boot();
  auto fresh = Console::Instance();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->_outputToEngineMsgType, (std::vector<std::string>{"net", "asset"}));
}

// With true Fetch steps to older lines, with false to newer ones. The unknown word is not stored,
// so the history holds "show a" at 0 and "show b" at 1, and the first step back gives "show b".
TEST_F(ConsoleCommandsTest, HistoryBrowsing) {
  auto& history = console->GetHistory();
  EXPECT_EQ(history.Fetch("typed", true), "typed");  // nothing to browse
  console->ProcessCmd("show a");
  console->ProcessCmd("show b");
  console->ProcessCmd("nosuchword");
  EXPECT_EQ(history.Fetch("typ", true), "show b");
  EXPECT_EQ(history.Fetch("show b", true), "show a");
  EXPECT_EQ(history.Fetch("show a", true), "show a");  // past the oldest: browsing ends
  EXPECT_EQ(history.index, 0);
  EXPECT_EQ(history.Fetch("new text", false), "new text");  // typed text is remembered at the start
  EXPECT_EQ(history.Fetch("new text", true), "show b");
  EXPECT_EQ(history.Fetch("show b", false), "show b");  // past the newest: the last line returned
}

TEST_F(ConsoleCommandsTest, BlankUnknownAndFailingLines) {
  console->ProcessCmd("   ");
  console->ProcessCmd("");
  console->ProcessCmd("nosuchword 1");
  auto texts = ViewTexts();
  // Blank lines still leave an echo each, and the unknown word gets an echo without a reply, hence
  // three texts.
  EXPECT_EQ(texts, (std::vector<std::string>{"", "", "nosuchword 1"}));
  EXPECT_TRUE(console->GetHistory().history.empty());

  Console::RegisterCommand(
      "boom",
      [](const std::vector<std::string>&) -> std::optional<std::string> { throw std::runtime_error("handler failed"); },
      "fails");
  // The handler's exception passes out through ProcessCmd. The echo is logged before the handler
  // runs, while the history is written only after it returns, so a failed line cannot be browsed
  // back to.
  EXPECT_THROW(console->ProcessCmd("boom now"), std::runtime_error);
  EXPECT_EQ(ViewTexts().back(), "boom now");  // the echo stays, no reply
  EXPECT_TRUE(console->GetHistory().history.empty());

  Console::RegisterCommand(
      "none", [](const std::vector<std::string>&) { return std::optional<std::string>(); }, "");
  // A handler that returns no value is still answered, with this fixed text.
  EXPECT_EQ(Run("none"), "<null>");
}

TEST_F(ConsoleCommandsTest, GameCommandReplacesSysInPlace) {
  std::vector<std::string> seen;
  Console::RegisterCommand(
      "sys",
      [&](const std::vector<std::string>& pieces) {
        seen = pieces;
        return std::optional<std::string>("game sys");
      },
      "game's sys");
  EXPECT_EQ(Run("sys a b"), "game sys");
  EXPECT_EQ(seen, (std::vector<std::string>{"sys", "a", "b"}));
  EXPECT_EQ(console->CommandDescriptions()[1], (std::pair<std::string, std::string>{"sys", "game's sys"}));

  const std::size_t registered = console->CommandDescriptions().size();
  Console::UnRegisterCommand("sys");
  EXPECT_EQ(console->CommandDescriptions().size(), registered - 1);
  console->ProcessCmd("sys");
  EXPECT_EQ(ViewTexts().back(), "sys");  // only the echo now
}

TEST_F(ConsoleCommandsTest, HelpListsEveryCommandInOrder) {
  const std::string reply = Run("?");
  const std::pair<const char*, const char*> commands[] = {
      {"clear", "清除调试信息[Clear All Log]"},
      {"sys", "显示系统信息[Show System Info]"},
      {"?", "显示可用命令[Show All CMD]"},
      {":",
       "控制显示的消息类型[Control Show Log "
       "Type](-1:all,0:normal,1:warn,2:error,3:system,4:input,5:output,6:tesseralog)"},
      {"show", "控制显示自定义消息，默认不显示[Control Show Custom Log Type]"},
      {"fps", "控制显示FPS，0表示不显示,1表示显示fps,2表示也显示fps&内存[Fps Conrtol]"},
      {"mem", "打印当前内存占用列表[Memory Detail Show]"},
      {"log", "开启异步写入Log文件"},
      {"net", "显示网络信息 消息类型=[Net]"},
      {"am", "显示AssetManager资源管理信息 消息类型=[Asset]"},
      {"2u", "设置某些消息类型输出到Tessera的Console,如果输入消息空则清空所有消息设置"},
      {"remote", "打开远程控制台，参数port，默认8888"},
  };
  std::string expected = "可用命令列表: \n--------------------------\n";
  for (const auto& [word, description] : commands) expected += std::string(description) + "    [enter]> " + word + "\n";
  expected += "--------------------------PC端：数字键左边~键开关、[键←翻页，]键→翻页\n";
  EXPECT_EQ(reply, expected);
  // Last() takes the back of the view, which is undefined for an empty one, hence the check first.
  Message shown = ViewTexts().empty() ? Message() : Last();
  // Searching backwards from position 0 can match only a prefix, so this says the display form
  // does not open with the footer. The next check finds it on a line of its own, where the display
  // form has put "= " in front.
  EXPECT_EQ(shown.ToGUIString().rfind("= --------------------------PC端", 0), std::string::npos);
  EXPECT_NE(shown.ToGUIString().find("\n= --------------------------PC端"), std::string::npos);
}

TEST_F(ConsoleCommandsTest, SysPrintsItsLinesThenEnd) {
  // A large block, so that the heap in kilobytes is told apart from other divisions; grouped by thousands.
  const std::unique_ptr<char[]> block(new char[16 << 20]);
  asm volatile("" : : "g"(block.get()) : "memory");  // kept: an allocation nobody reads may be left out
  // The heap may grow or shrink while "sys" runs, so the printed figure must lie between the
  // readings around it, give or take 64 kb. The block alone is 16,384 kb, so a figure in bytes or
  // megabytes would fall far outside.
  const double before = static_cast<double>(engine::Profiler::GetHeapSizeInUse()) / 1024;
  EXPECT_EQ(Run("sys"), "end.");
  const double after = static_cast<double>(engine::Profiler::GetHeapSizeInUse()) / 1024;
  const auto texts = ViewTexts();
  ASSERT_EQ(texts.size(), 37u);  // echo, 35 lines, reply
  EXPECT_EQ(texts[1], "Tessera Ver: 0.1.0");
  EXPECT_EQ(texts[2], "Platform: LinuxPlayer");
  EXPECT_EQ(texts[4], "Level: Boot [0]");
  EXPECT_EQ(texts[5], "Data Path: " + (dir.Path() / "Data").string());
  EXPECT_EQ(texts[22], "supports3DTextures False");
  EXPECT_EQ(texts[32], "CurrentResolution: 1280 * 720");
  EXPECT_EQ(texts[33], "Dpi: 96");
  EXPECT_EQ(texts[34], "Profiler.enabled = : False");
  std::smatch memory;
  ASSERT_TRUE(std::regex_match(texts[35], memory, std::regex(R"(Total memory: (\d{1,3}(,\d{3})*) kb)"))) << texts[35];
  // std::stod stops at the first comma and would read "16,384" as 16, so the commas go first.
  const double kilobytes = std::stod(std::regex_replace(memory[1].str(), std::regex(","), ""));
  EXPECT_GE(kilobytes, std::min(before, after) - 64) << texts[35];
  EXPECT_LE(kilobytes, std::max(before, after) + 64) << texts[35];
  Message line = console->GetAllCurrentTypeMessages()[1];
  EXPECT_EQ(line.ToGUIString(), "<color=#FFFFFF>= Tessera Ver: 0.1.0\n</color>");  // printed lines are white
}

TEST_F(ConsoleCommandsTest, MemListsTheLargestHundredTextures) {
  // Widths run from 64 to 213, so a higher number means a larger texture. The hundred largest are
  // tex149 down to tex50, at positions 3 to 102.
  for (int i = 0; i < 150; ++i)
    engine::Texture2D::Create("tex" + std::to_string(i), 64 + i, 64, engine::TextureFormat::RGBA32);
  engine::AudioClip::Create("music", 44100 * 30, 2, 44100);
  engine::AudioClip::Create("click", 1000, 1, 44100);
  EXPECT_EQ(Run("mem"), "end.");
  const auto texts = ViewTexts();
  // Echo, texture heading and count, a hundred textures, sound heading and count, two clips,
  // reply. The count line still says 150, as only the listing is cut.
  ASSERT_EQ(texts.size(), 1u + 2 + 100 + 2 + 2 + 1);
  EXPECT_EQ(texts[1], "----------TEXTURE-----------");
  EXPECT_EQ(texts[2], "Texture Count:150");
  EXPECT_EQ(texts[3], "tex149 : 0.05mb");  // 213 × 64 × 4 bytes
  EXPECT_EQ(texts[102], "tex50 : 0.03mb");
  EXPECT_EQ(texts[103], "----------Sound-----------");
  EXPECT_EQ(texts[104], "Sound Count:2");
  // 44100 × 30 samples × 2 channels × 4 bytes is 10,584,000 bytes, or 10.09 when divided by 1024
  // twice. The click's 4000 bytes round to 0, printed without decimals.
  EXPECT_EQ(texts[105], "music : 10.09mb");
  EXPECT_EQ(texts[106], "click : 0mb");
}

TEST_F(ConsoleCommandsTest, FpsTellsTheSinksAndLogAndRemoteAreTheSinksOwn) {
  EXPECT_EQ(Run("fps"), "请输入fps 1打开或者fps 0关闭");
  EXPECT_EQ(Run("fps x"), "");
  std::vector<bool> overlay;
  std::vector<std::string> written;  // what a log file would be given
  using Kind = Zelvane::Debuger::ConsoleEvent::Kind;
  engine::Connection sink =
      console->Listen({Kind::overlayChanged, Kind::appended}, [&](const Zelvane::Debuger::ConsoleEvent& event) {
        if (event.kind == Zelvane::Debuger::ConsoleEvent::Kind::overlayChanged)
          overlay.push_back(console->fpsMode != 0);
        if (event.kind == Zelvane::Debuger::ConsoleEvent::Kind::appended)
          written.push_back(event.message->ToGUIString());
      });
  console->ProcessCmd("fps 2");
  EXPECT_EQ(console->fpsMode, 2);
  console->ProcessCmd("fps 7");
  EXPECT_EQ(console->fpsMode, 0);
  EXPECT_EQ(overlay, (std::vector<bool>{true, false}));

  // The core alone answers for the sinks it does not have.
  EXPECT_EQ(Run("log"), "log file writer not available");
  EXPECT_EQ(Run("remote"), "remote console not available");
  const auto words = [&] {
    std::vector<std::string> listed;
    for (const auto& [word, description] : console->CommandDescriptions()) listed.push_back(word);
    return listed;
  };
  const auto before = words();

  Zelvane::Debuger::AttachShellSinks(*console);
  auto after = before;
  after.emplace_back("ship");  // the fleet export's, which the core has no placeholder for
  EXPECT_EQ(words(), after) << "the sinks' commands take the placeholders' places";
  EXPECT_EQ(Run("log"), "开始异步写入Log");
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), "<color=#00FFFF>= 开始异步写入Log\n</color>");
  EXPECT_EQ(Run("log"), "已经开始异步写入Log了");
  EXPECT_TRUE(console->isAsyncWritingLog);

  const std::string chosen = Run("remote 0");
  auto* remote = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote();
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(chosen, "remote console listen on " + std::to_string(remote->LastPort()));
  // A taken port fails the command with the port the argument named.
  const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  try {
    console->ProcessCmd("remote " + port);
    ADD_FAILURE() << "listened on a taken port";
  } catch (const engine::Error& error) {
    EXPECT_NE(std::string(error.what()).find("port " + port + ":"), std::string::npos) << error.what();
  }
  ::close(taken);
}

TEST_F(ConsoleCommandsTest, ButtonsAndSubmittedInput) {
  Console::RegisterButton("clear", "clear");
  Console::RegisterButton("sys", "sys");
  Console::RegisterButton("clear", "clear all");
  Console::UnRegisterButton("missing");
  // Registering "clear" again replaced its command in place, and removing an unknown name did
  // nothing, so two buttons remain.
  ASSERT_EQ(console->Buttons().size(), 2u);
  EXPECT_EQ(console->Buttons()[0], (std::pair<std::string, std::string>{"clear", "clear all"}));
  Console::UnRegisterButton("sys");
  EXPECT_EQ(console->Buttons().size(), 1u);

  console->ProcessInput("show net");  // editing ended without Submit: not run
  EXPECT_EQ(console->currentShowMessageCustom, "");
  // ProcessInput runs its text only while Return counts as pressed, so the key comes first. The
  // reset afterwards keeps the press from reaching later code.
  engine::Input::PressKey(engine::KeyCode::Return);
  console->ProcessInput("show net");
  engine::Input::Reset();
  EXPECT_EQ(console->currentShowMessageCustom, "net");
}

}  // namespace

#include "runtime/Runtime.h"

namespace {

using namespace console_testing;
using ConsoleModuleTest = ConsoleTest;

TEST_F(ConsoleModuleTest, GameReachesTheConsoleByName) {
  ASSERT_NE(runtime::FindModule("Debuger"), nullptr);
  const runtime::Type* type = runtime::FindType("Zelvane.Debuger.Console");
  ASSERT_NE(type, nullptr);
  // No receiver is passed, yet the call acts on the live console, as the filter shows. The
  // property is reached through its get_ and set_ methods, and the field is set from text that is
  // parsed to a number.
  type->GetMethod("ProcessCmd")->Invoke(nullptr, {runtime::Value("show net")});
  EXPECT_EQ(console->currentShowMessageCustom, "net");
  type->GetField("maxLinesForDisplay")->SetFromText("10");
  EXPECT_EQ(Console::maxLinesForDisplay, 10);
  type->GetMethod("set_IsOpen")->Invoke(nullptr, {runtime::Value(true)});
  EXPECT_EQ(type->GetMethod("get_IsOpen")->Invoke(nullptr, {}), runtime::Value(true));
}

// "ship" alone says how the export goes, from nothing to a collector nobody answers at and back.
TEST_F(ConsoleCommandsTest, ShipSaysHowItGoesAndOffStopsIt) {
  Zelvane::Debuger::AttachShellSinks(*console);
  EXPECT_EQ(Run("ship"), "not shipping");
  const std::string target = "relp://127.0.0.1:" + std::to_string(testing_support::FreePort());
  EXPECT_EQ(Run("ship " + target), "shipping to " + target);
  EXPECT_EQ(Run("ship"), "shipping to " + target + ", waiting for the collector: 0 delivered, 0 dropped");
  EXPECT_EQ(Run("ship off"), "shipping stopped; what was not delivered goes out when shipping starts again");
  EXPECT_EQ(Run("ship"), "not shipping");
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "Persistent" / "Fleet")) << "spooled in the app's own folder";
}

}  // namespace
