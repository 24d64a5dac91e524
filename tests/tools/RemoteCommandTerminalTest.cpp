// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
// `launcher remote` as a tester lives in it: on a pseudo-terminal (editing, completion of the
// game's command words, history across runs, lines coming in above the one being typed, Ctrl-D),
// and as scripts use it (-c, piped input, filters, a transcript), with every control character
// from the stream shown escaped.
#include <gmock/gmock.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "Debuger/Console.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/RemoteConsole.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "PtyProcess.h"
#include "RemoteClient.h"
#include "engine/Log.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing_support::DiscardingLauncher;
using testing_support::FreePort;
using testing_support::LauncherResult;
using testing_support::PtyProcess;
using testing_support::TempDir;
using Zelvane::Debuger::Console;

constexpr const char* kUp = "\x1b[A";
constexpr const char* kLeft = "\x1b[D";
constexpr const char* kCtrlD = "\x04";
constexpr const char* kClearLine = "\x01\x0b";  // Ctrl-A, Ctrl-K
// Long enough that the console's batches, 100 ms apart when the machine is idle, still come within
// it on a loaded one or under an emulator.
const std::string kQuiet = TESSERA_UNDER_EMULATOR ? "--quiet 2500 " : "--quiet 1000 ";

TEST(RemoteCommandTerminal, EditsCompletesTheGamesWordsAndKeepsHistoryAcrossRuns) {
  TempDir state;
  const testing_support::Environment environment = {{"XDG_STATE_HOME", state.Path().string()}, {"TERM", "xterm"}};
  const std::uint16_t port = FreePort();
  const std::uint16_t secondPort = FreePort();
  DiscardingLauncher host("run --fps 60 --exec \"remote " + std::to_string(port) + "\"");
  ASSERT_TRUE(testing_support::WaitUntilListening(port));
  {
    PtyProcess client("remote 127.0.0.1:" + std::to_string(port) + " --no-color", environment);
    ASSERT_TRUE(client.Started());
    ASSERT_TRUE(client.WaitForText("= remote console listen on"));
    // "tour" is the sample game's word, learnt from the console's own listing; until that has come,
    // Tab finds nothing, so it is pressed again.
    client.Type("to");
    std::size_t from = client.Screen().size();
    for (int i = 0; i < 50 && !client.WaitForText("> tour ", from, 100ms); ++i) client.Type("\t");
    ASSERT_TRUE(client.WaitForText("> tour ", from, 100ms)) << client.Screen();
    // The listing the client asked for itself stays off the screen.
    EXPECT_THAT(client.Screen(), Not(HasSubstr("[enter]>")));
    // "nxt", two steps left, "e": edited in place to "tour next".
    client.Type(std::string("nxt") + kLeft + kLeft + "e\r");
    from = client.Screen().size();
    ASSERT_TRUE(client.WaitForText(">>> tour next\r\n", from)) << client.Screen();
    client.Type("sy");  // typed while the reply is on its way
    const auto reply = client.WaitForText("= changing scene\r\n", from);
    ASSERT_TRUE(reply) << client.Screen();
    // What came in is above the line being typed, which is drawn again below it.
    ASSERT_TRUE(client.WaitFor([](std::string_view s) { return s.find("> sy") != std::string_view::npos; }, *reply));
    client.Type(kClearLine);
    client.Type("remote " + std::to_string(secondPort) + "\r");
    ASSERT_TRUE(client.WaitForText("= remote console listen on " + std::to_string(secondPort), from));
    client.Type(kCtrlD);
    EXPECT_EQ(client.Exit(), 0) << client.Screen();
  }
  // A second run has the first one's lines: the newest first.
  PtyProcess again("remote 127.0.0.1:" + std::to_string(secondPort) + " --no-color", environment);
  ASSERT_TRUE(again.WaitForText("= remote console listen on " + std::to_string(secondPort)));
  std::size_t from = again.Screen().size();
  again.Type(std::string(kUp) + kUp);
  ASSERT_TRUE(again.WaitForText("tour next", from)) << again.Screen();
  again.Type("\r");
  ASSERT_TRUE(again.WaitForText(">>> tour next\r\n", from)) << again.Screen();
  again.Type(kCtrlD);
  EXPECT_EQ(again.Exit(), 0) << again.Screen();
}

/// A console in this process, and the client in another, the console's frames run meanwhile.
class RemoteClientScripts : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    console = Console::Instance();
    ASSERT_TRUE(console);
    Console::Log("from before the client came", "");
    // One of each type that a game's line brings, and text with controls and broken UTF-8 in it.
    Console::RegisterCommand(
        "emit",
        [](const auto&) {
          Console::Log("plain \x1b[31mred\x1b[0m and \x1b]0;title\x07 and \xc2\x9b and \xff end", "");
          Console::LogWarning("a warning", "");
          Console::LogError("an error", "");
          engine::Log::Info("an engine line");
          return "emitted";
        },
        "");
  }

  /// Opens "remote" and runs `launcher remote 127.0.0.1:PORT ARGUMENTS` with `input` piped.
  LauncherResult Client(const std::string& arguments, const std::string& input = "") {
    console->ProcessCmd("remote 0");
    const std::uint16_t port = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort();
    std::atomic<bool> done{false};
    LauncherResult result{};
    std::thread client([&] {
      result = testing_support::RunLauncher("remote 127.0.0.1:" + std::to_string(port) + " " + arguments, input);
      done = true;
    });
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !done && std::chrono::steady_clock::now() < deadline;) {
      Step();
      std::this_thread::sleep_for(5ms);
    }
    if (!done) engine_.reset();  // a client that does not end ends with the console
    client.join();
    return result;
  }

  /// Runs frames until the client's screen shows `text` after `from`.
  bool Pump(PtyProcess& client, const std::string& text, std::size_t from) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      Step();
      if (client.WaitForText(text, from, 10ms)) return true;
    }
    return false;
  }
  /// Runs frames until the client ends; its status, or -2.
  int PumpUntilExit(PtyProcess& client) {
    int status = -2;
    for (auto deadline = std::chrono::steady_clock::now() + 5s;
         status == -2 && std::chrono::steady_clock::now() < deadline;) {
      Step();
      status = client.Exit(20ms);
    }
    return status;
  }
  /// A terminal client of this process's console.
  std::unique_ptr<PtyProcess> TerminalClient() {
    console->ProcessCmd("remote 0");
    const std::uint16_t port = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort();
    return std::make_unique<PtyProcess>(
        "remote 127.0.0.1:" + std::to_string(port) + " --no-color",
        testing_support::Environment{{"XDG_STATE_HOME", state.Path().string()}, {"TERM", "xterm"}});
  }
  /// The lines the console took as typed since `from` (its echoes), in order.
  std::vector<std::string> EchoesSince(std::size_t from) {
    std::vector<std::string> echoes;
    const auto view = console->GetAllCurrentTypeMessages();
    for (std::size_t i = from; i < view.size(); ++i)
      if (view[i].type == Zelvane::Debuger::MessageType::INPUT) echoes.push_back(view[i].text);
    return echoes;
  }

  engine::Ref<Console> console;
  TempDir state;
};

TEST_F(RemoteClientScripts, ScriptLinesBringTheirRepliesFilteredAndTheClientEndsWhenQuiet) {
  struct Case {
    const char* options;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {"",
       {">>> emit\n", "] plain ", "* [", "** [", "*** an engine line\n", "= emitted\n"},
       {"from before the client came"}},
      {"--type error,WARNING",
       {"* [", "] a warning\n", "** [", "] an error\n"},
       {">>> emit", "plain", "= emitted", "engine line"}},
      {"--grep 'an? (error|engine)'", {"] an error\n", "*** an engine line\n"}, {"warning", "plain", "emitted"}},
      {"--type engine --no-stack", {"*** an engine line\n", " stack frames)\n"}, {"RunCommand", "emit"}},
      {"--type engine", {"*** an engine line\n", " stack frames)\n"}, {"RunCommand", "emit"}},  // folded by default
      {"--level error", {"] an error\n"}, {"warning", "plain", "emitted", "engine line"}},
      {"--level warning", {"] an error\n", "warning"}, {"plain", "emitted", "engine line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const LauncherResult result = Client(kQuiet + "-c emit " + c.options);
    ASSERT_EQ(result.status, 0) << result.output;
    for (const auto& text : c.shown) EXPECT_THAT(result.output, HasSubstr(text));
    for (const auto& text : c.hidden) EXPECT_THAT(result.output, Not(HasSubstr(text)));
  }
  // A run of the same message shown once with its count, after the stream has gone idle.
  const LauncherResult twice = Client(kQuiet + "-c emit -c emit --type output --collapse --time");
  EXPECT_THAT(twice.output, testing::MatchesRegex("[0-9:.]{12} = emitted \u00D72\n")) << twice.output;
  // With --stack the engine line's frames are shown: the command's own, then the console's folded.
  const LauncherResult stack = Client(kQuiet + "-c emit --type engine --stack");
  EXPECT_THAT(stack.output, Not(HasSubstr("stack frame")));
  EXPECT_THAT(stack.output, HasSubstr("RemoteCommandTerminalTest.cpp:"));
  EXPECT_THAT(stack.output, HasSubstr(" frames of the console"));
  EXPECT_EQ(Client("--type nonsense -c emit").status, 2);
  EXPECT_EQ(Client("--grep '(' -c emit").status, 2);
}

TEST_F(RemoteClientScripts, OnlyTheClientsOwnEscapesReachTheTerminal) {
  TempDir dir;
  const auto transcript = dir.Path() / "session.txt";
  const LauncherResult result = Client(kQuiet + "--color always --save " + transcript.string() + " -c emit");
  ASSERT_EQ(result.status, 0) << result.output;
  // The stream's controls in caret form, a C1 control by its code point, the bad byte as U+FFFD.
  const std::string line = "] plain ^[[31mred^[[0m and ^[]0;title^G and \\u009B and \xEF\xBF\xBD end";
  EXPECT_THAT(result.output, HasSubstr(line));
  // Every escape left is one of the client's colour sequences.
  for (std::size_t at = result.output.find('\x1b'); at != std::string::npos; at = result.output.find('\x1b', at + 1)) {
    const std::string_view rest = std::string_view(result.output).substr(at);
    EXPECT_TRUE(rest.starts_with("\x1b[38;2;") || rest.starts_with("\x1b[0m") || rest.starts_with("\x1b[39m") ||
                rest.starts_with("\x1b[3m") || rest.starts_with("\x1b[23m"))
        << "a foreign escape: " << rest.substr(0, 12);
  }
  EXPECT_THAT(result.output, HasSubstr("\x1b[38;2;255;0;0m** ["));  // the error in the console's red
  // The transcript is plain text: what was shown, no escapes of any kind.
  std::ostringstream saved;
  saved << std::ifstream(transcript).rdbuf();
  EXPECT_THAT(saved.str(), HasSubstr(">>> emit\n"));
  EXPECT_THAT(saved.str(), HasSubstr(line));
  EXPECT_THAT(saved.str(), HasSubstr("= emitted\n"));
  EXPECT_EQ(saved.str().find('\x1b'), std::string::npos);
  EXPECT_EQ(saved.str().find("<color"), std::string::npos);
}

TEST_F(RemoteClientScripts, TheEndOfPipedInputEndsTheClientOnceTheRepliesHaveCome) {
  const auto start = std::chrono::steady_clock::now();
  const LauncherResult result = Client(kQuiet + "--no-color", "emit\n");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the client waited for the console to go";
  // The replies to what was piped, and nothing of what the console held before or of the client's own.
  EXPECT_THAT(result.output, Not(HasSubstr("from before the client came")));
  EXPECT_THAT(result.output, HasSubstr(">>> emit\n"));
  EXPECT_THAT(result.output, HasSubstr("= emitted\n"));
  EXPECT_THAT(result.output, Not(HasSubstr("[enter]>")));
}

TEST_F(RemoteClientScripts, OnlyWhatTheTesterTypesReachesTheConsoleAndCtrlCClearsThenLeaves) {
  int runs = 0;
  Console::RegisterCommand(
      "ready", [&](const auto&) { return "ready " + std::to_string(++runs); }, "");
  Console::Clear();
  for (int i = 0; i < 30; ++i) Console::Log("old " + std::to_string(i), "");
  auto client = TerminalClient();
  ASSERT_TRUE(Pump(*client, "] old 29", 0)) << client->Screen();
  const std::size_t viewFrom = console->GetAllCurrentTypeMessages().size();
  std::size_t from = client->Screen().size();
  // A first Ctrl-C on the empty line only says how to leave.
  client->Type("\x03");
  ASSERT_TRUE(client->WaitForText("Ctrl-C again", from)) << client->Screen();
  EXPECT_EQ(client->Exit(200ms), -2);
  from = client->Screen().size();
  // Tab completes from the words the console told (no "?" of the client's own), an empty line
  // brings older lines (no "rlmore" of its own).
  client->Type("rea");
  ASSERT_TRUE(Pump(*client, "rea", from));
  from = client->Screen().size();
  // Until the words have come, Tab finds nothing; so it is pressed again.
  for (int i = 0; i < 100 && !client->WaitForText("dy", from, 50ms); ++i) {
    Step();
    client->Type("\t");
  }
  client->Type("\r");
  ASSERT_TRUE(Pump(*client, "= ready 1", from)) << client->Screen();
  from = client->Screen().size();
  client->Type("\r");
  ASSERT_TRUE(Pump(*client, "] old 9", from)) << client->Screen();
  // Ctrl-C clears what is being typed: the next line is sent without it.
  client->Type("abc");
  ASSERT_TRUE(Pump(*client, "abc", from));
  client->Type("\x03");
  client->Type("ready\r");
  ASSERT_TRUE(Pump(*client, "= ready 2", from)) << testing::PrintToString(client->Screen().substr(from));
  EXPECT_EQ(EchoesSince(viewFrom), (std::vector<std::string>{"ready ", "ready"}));  // Tab left its space
  EXPECT_EQ(console->GetHistory().Fetch("", true), "ready");
  EXPECT_THAT(client->Screen(), Not(HasSubstr("[enter]>")));
  EXPECT_THAT(client->Screen(), Not(HasSubstr("rlmore")));
  // On an empty line Ctrl-C says how to leave; a second one leaves.
  from = client->Screen().size();
  client->Type("\x03");
  ASSERT_TRUE(client->WaitForText("Ctrl-C again", from)) << client->Screen();
  EXPECT_EQ(client->Exit(300ms), -2) << "one Ctrl-C on an empty line does not end the client";
  client->Type("\x03");
  EXPECT_EQ(PumpUntilExit(*client), 0) << client->Screen();
}

TEST_F(RemoteClientScripts, TheConsoleClosingIsSaidAndEndsTheClientWithOne) {
  auto client = TerminalClient();
  ASSERT_TRUE(Pump(*client, "from before the client came", 0)) << client->Screen();
  Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->Close();
  EXPECT_EQ(PumpUntilExit(*client), 1) << client->Screen();
  EXPECT_THAT(client->Screen(), HasSubstr("launcher remote: the console closed the connection"));
}

TEST_F(RemoteClientScripts, APipeThatBringsNothingShowsWhatTheConsoleHeld) {
  // As a watcher runs it (a script's standard input with nothing in it): the stream from its start.
  const LauncherResult result = Client(kQuiet + "--no-color", "");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, HasSubstr("from before the client came"));
}

TEST_F(RemoteClientScripts, ControlsAreEscapedOnATerminalAndCtrlDEnds) {
  console->ProcessCmd("remote 0");
  const std::uint16_t port = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort();
  TempDir state;
  PtyProcess client("remote 127.0.0.1:" + std::to_string(port),
                    {{"XDG_STATE_HOME", state.Path().string()}, {"TERM", "xterm"}});
  // The console outlives a test, so what an earlier one logged may be on the screen too: each
  // wait looks only at what came after the keys.
  const auto pump = [&](const std::string& text, std::size_t from) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
      Step();
      if (client.WaitForText(text, from, 10ms)) return true;
    }
    return false;
  };
  ASSERT_TRUE(pump("from before the client came", 0)) << client.Screen();
  const std::size_t typed = client.Screen().size();
  client.Type("emit\r");
  ASSERT_TRUE(pump("= emitted", typed)) << client.Screen();
  // A reply of this test's own, so that Ctrl-D comes after the client has finished that line.
  static int runs = 0;
  const std::string ready = "ready " + std::to_string(++runs);
  Console::RegisterCommand(
      "ready", [&](const auto&) { return ready; }, "");
  client.Type("ready\r");
  ASSERT_TRUE(pump("= " + ready, typed)) << client.Screen();
  EXPECT_THAT(client.Screen(), HasSubstr("^[[31mred^[[0m and ^[]0;title^G and \\u009B and \xEF\xBF\xBD end"));
  EXPECT_THAT(client.Screen(), Not(HasSubstr("\x1b[31m")));
  EXPECT_THAT(client.Screen(), Not(HasSubstr("\x1b]0;")));
  EXPECT_THAT(client.Screen(), Not(HasSubstr("\xff")));
  const std::size_t beforeEnd = client.Screen().size();
  client.Type(kCtrlD);
  int status = -2;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       status == -2 && std::chrono::steady_clock::now() < deadline;) {
    Step();
    status = client.Exit(20ms);
  }
  EXPECT_EQ(status, 0) << client.Screen();
  // Nothing stays: the prompt's line, with whatever the terminal echoed of the key, is cleared
  // last, and nothing is drawn after it.
  const std::string end = client.Screen().substr(beforeEnd);
  const auto cleared = end.rfind("\r\x1b[J");
  ASSERT_NE(cleared, std::string::npos) << testing::PrintToString(end);
  EXPECT_EQ(end.find('\n'), std::string::npos) << testing::PrintToString(end);
  EXPECT_EQ(end.substr(cleared), "\r\x1b[J") << testing::PrintToString(end);
}

}  // namespace
