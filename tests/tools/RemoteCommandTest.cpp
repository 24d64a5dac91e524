// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
// The remote console across processes: a console started by `launcher run --exec`, and
// `launcher remote` against a console.
#include <gmock/gmock.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "Debuger/Console.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/RemoteConsole.h"
#include "Debuger/WireFormat.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "PtyProcess.h"
#include "RemoteClient.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing_support::FreePort;
using testing_support::LauncherResult;
using testing_support::RemoteClient;
using testing_support::RunLauncher;
using Zelvane::Debuger::Console;

TEST(RemoteCommand, RunExecOpensARemoteConsoleThatAClientReaches) {
  const std::uint16_t port = FreePort();
  LauncherResult result{};
  std::thread host([&] {
    result = RunLauncher("run --frames 150 --fps 60 --exec \"remote " + std::to_string(port) + "\" --exec sys");
  });
  std::unique_ptr<RemoteClient> client;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    client = std::make_unique<RemoteClient>(port);
    if (client->Connected()) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(client && client->Connected());
  EXPECT_EQ(client->Next(), "R");
  client->Send("?");  // the help lists "rlmore", which the console registered for this client
  const auto got = client->ReadUntil([](const std::vector<std::string>& strings) {
    return std::any_of(strings.begin(), strings.end(),
                       [](const auto& s) { return s.find("[enter]> rlmore") != std::string::npos; });
  });
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got.back().find("[enter]> rlmore"), std::string::npos);
  EXPECT_TRUE(client->ClosedByPeer(10s));  // the run ends after its frames, and so does the stream
  host.join();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_THAT(result.output, testing::Not(HasSubstr("[exception]")));
}

class RemoteClientCommand : public testing_support::EngineTest {};

TEST_F(RemoteClientCommand, ShowsTheStreamInItsOrderAndEndsWithIt) {
  auto console = Console::Instance();
  ASSERT_TRUE(console);
  console->ProcessCmd("remote 0");
  const auto port = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort();
  Console::Clear();
  for (int i = 0; i < 30; ++i) Console::Log("m" + std::to_string(i), "");
  int counted = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return "counted " + std::to_string(++counted); }, "");

  LauncherResult result{};
  std::thread client(
      [&] { result = RunLauncher("remote 127.0.0.1:" + std::to_string(port) + " --no-color --more 5", "count\n"); });
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       counted == 0 && std::chrono::steady_clock::now() < deadline;) {
    Step();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(counted, 1);
  // The next batches carry the replies and the older lines; a loaded machine needs more than a
  // few of the writer's 100 ms rounds for them to reach the client.
  for (int i = 0; i < 150; ++i) {
    Step();
    std::this_thread::sleep_for(10ms);
  }
  engine_.reset();  // the console goes, its connection with it
  client.join();
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find("<color"), std::string::npos) << result.output;
  // The last screen: older lines put in front, the rest in the order they came.
  const std::string last = result.output.substr(result.output.rfind('\f'));
  std::size_t at = 0;
  std::vector<std::string> order;
  for (int i = 5; i < 30; ++i) order.push_back("] m" + std::to_string(i) + "\n");
  for (const char* line : {">>> count\n", "= counted 1\n"}) order.push_back(line);
  for (const auto& line : order) {
    at = last.find(line, at);
    ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\n" << last;
  }
  EXPECT_EQ(last.find("] m4\n"), std::string::npos);
  // The older lines were asked for without a line of the console's own: no echo, no reply.
  EXPECT_THAT(result.output, testing::Not(HasSubstr("rlmore")));
  EXPECT_THAT(result.output, testing::Not(HasSubstr("rl from")));
}

/// A console of the test's own, so that the batches come when and as the test says.
class ScriptedConsole {
 public:
  ScriptedConsole() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~ScriptedConsole() { Close(); }
  ScriptedConsole(const ScriptedConsole&) = delete;
  ScriptedConsole& operator=(const ScriptedConsole&) = delete;

  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  /// Whether a client came within ten seconds.
  bool Accept() {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, 10000) == 1) client_ = ::accept(listener_, nullptr, nullptr);
    return client_ >= 0;
  }
  /// Sends `strings` and the batch's end.
  bool Batch(const std::vector<std::string>& strings) {
    std::string bytes;
    for (const auto& text : strings) Zelvane::Debuger::AppendWireString(bytes, text);
    Zelvane::Debuger::AppendWireString(bytes, "");
    return Zelvane::Debuger::SendAllOnSocket(client_, bytes);
  }
  /// Ends the stream (and the listening), as a console that goes does.
  void Close() {
    for (int* fd : {&client_, &listener_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

 private:
  int listener_;
  int client_ = -1;
  std::uint16_t port_ = 0;
};

/// A display form of a NORMAL message.
std::string Normal(const std::string& text) { return "<color=#FFFFFF>" + text + "</color>\n"; }

// The same message in ten batches 20 ms apart is one run, its count shown once the stream has been
// idle a moment.
TEST(RemoteCommand, ARunOfRepeatsIsHeldAcrossBatchesUntilTheStreamIsIdle) {
  ScriptedConsole console;
  LauncherResult result{};
  std::thread client(
      [&] { result = RunLauncher("remote " + console.Address() + " --no-color --collapse --quiet 10000"); });
  const bool accepted = console.Accept();
  if (accepted) {
    console.Batch({"R"});
    for (int i = 0; i < 10; ++i) {
      console.Batch({"E" + Normal("beat")});
      std::this_thread::sleep_for(20ms);
    }
    console.Batch({"E" + Normal("different")});
    std::this_thread::sleep_for(500ms);
  }
  console.Close();
  client.join();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(result.status, 1) << result.output;
  // A loaded machine may stretch a gap past the idle time and so split the run, but not often.
  const auto lines = std::count(result.output.begin(), result.output.end(), '\n');
  EXPECT_THAT(result.output, HasSubstr("beat \u00D7")) << result.output;
  EXPECT_LE(lines, 6) << result.output;
  EXPECT_THAT(result.output, HasSubstr("different\n"));
}

// On a terminal, with the stream open and the tester typing nothing, a run is shown once the stream
// has been idle a moment, not first when something else comes.
TEST(RemoteCommand, OnATerminalAHeldRunIsShownOnceTheStreamIsIdle) {
  testing_support::TempDir state;
  ScriptedConsole console;
  testing_support::PtyProcess client("remote " + console.Address() + " --no-color --collapse",
                                     {{"XDG_STATE_HOME", state.Path().string()}, {"TERM", "xterm"}});
  ASSERT_TRUE(console.Accept());
  console.Batch({"R"});
  console.Batch({"E" + Normal("beat"), "E" + Normal("beat")});
  EXPECT_TRUE(client.WaitForText("beat \u00D72")) << testing::PrintToString(client.Screen());
  console.Close();
  EXPECT_EQ(client.Exit(), 1) << testing::PrintToString(client.Screen());
}

// What the client keeps to redraw is the newest 100000 lines; an older line asked for then has no room.
TEST(RemoteCommand, ARedrawShowsTheNewestHundredThousandLines) {
  ScriptedConsole console;
  LauncherResult result{};
  std::thread client([&] { result = RunLauncher("remote " + console.Address() + " --no-color --quiet 10000"); });
  const bool accepted = console.Accept();
  if (accepted) {
    console.Batch({"R"});
    std::vector<std::string> lines;
    for (int i = 0; i <= 100000; ++i) lines.push_back("E" + Normal(std::to_string(i)));
    console.Batch(lines);
    console.Batch({"S" + Normal("older")});
    std::this_thread::sleep_for(300ms);
  }
  console.Close();
  client.join();
  ASSERT_TRUE(accepted);
  const std::string last = result.output.substr(std::min(result.output.rfind('\f'), result.output.size()));
  EXPECT_TRUE(last.starts_with("\f\n1\n2\n")) << last.substr(0, 40);
  EXPECT_THAT(last, HasSubstr("\n100000\nlauncher remote: the console closed the connection\n"));
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 100002);  // the form feed's line and the farewell too
}

TEST(RemoteCommand, UnreachableConsoleOrBadAddressFails) {
  const LauncherResult bad = RunLauncher("remote 127.0.0.1:1");
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.output, HasSubstr("cannot connect to 127.0.0.1:1"));
  // Nothing listened there: the line says how a console is opened.
  for (const char* way : {"launcher run --remote", "`remote [PORT]`", "port forward"})
    EXPECT_THAT(bad.output, HasSubstr(way));
  EXPECT_EQ(RunLauncher("remote nonsense").status, 2) << "a malformed address is a usage error";
}

}  // namespace
