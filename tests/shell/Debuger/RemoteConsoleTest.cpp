// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "Debuger/RemoteConsole.h"

#include <gmock/gmock.h>
#include <malloc.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "ConsoleFixture.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/Utf8.h"
#include "Debuger/WireFormat.h"
#include "RemoteClient.h"
#include "engine/Errors.h"
#include "engine/SceneObject.h"

namespace {

using namespace console_testing;
using namespace std::chrono_literals;
using testing_support::RemoteClient;
using Strings = std::vector<std::string>;
using testing::HasSubstr;

class RemoteConsoleTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    Zelvane::Debuger::AttachShellSinks(*console);
  }

  /// Runs "remote 0" and returns the port its reply names.
  std::uint16_t OpenRemote() {
    console->ProcessCmd("remote 0");
    const std::string reply = Last().text;
    const std::string prefix = "remote console listen on ";
    EXPECT_TRUE(reply.starts_with(prefix)) << reply;
    return static_cast<std::uint16_t>(std::stoi(reply.substr(prefix.size())));
  }
  /// Steps frames until no received line waits (a frame runs only its budget of them).
  void Drain() {
    auto* remote = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote();
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         remote->Waiting() > 0 && std::chrono::steady_clock::now() < deadline;)
      Step();
  }
  static void LogNumbered(int from, int to, std::string_view customType = {}) {
    for (int i = from; i < to; ++i) Console::Log("m" + std::to_string(i), customType);
  }
  /// "E" or "S" with the display form of each position in `positions`, in that order.
  Strings Forms(char kind, std::initializer_list<std::pair<int, int>> runs) {
    const auto view = console->GetAllCurrentTypeMessages();
    Strings forms;
    for (auto [from, to] : runs) {
      const int step = from <= to ? 1 : -1;
      for (int p = from;; p += step) {
        Message copy = view.at(static_cast<std::size_t>(p));
        forms.push_back(kind + copy.ToGUIString());
        if (p == to) break;
      }
    }
    return forms;
  }
  /// Steps frames while reading, until `done` holds for the strings read so far.
  Strings StepUntil(RemoteClient& client, const std::function<bool(const Strings&)>& done) {
    Strings got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done(got) && std::chrono::steady_clock::now() < deadline) {
      Step();
      while (auto next = client.Next(20ms)) got.push_back(std::move(*next));
    }
    return got;
  }
  static Strings Only(char kind, const Strings& strings) {
    Strings kept;
    for (const auto& s : strings)
      if (!s.empty() && s[0] == kind) kept.push_back(s);
    return kept;
  }
  static std::function<bool(const Strings&)> Has(char kind, std::size_t count) {
    return [kind, count](const Strings& got) { return Only(kind, got).size() >= count; };
  }
};

TEST_F(RemoteConsoleTest, ClientStartsWithTheLastTwentyAndAsksForMore) {
  const auto port = OpenRemote();
  Console::Clear();
  LogNumbered(0, 35);
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());

  Strings expected = {"R"};
  for (auto& form : Forms('E', {{15, 34}})) expected.push_back(form);
  expected.push_back("");
  EXPECT_EQ(client.ReadUntil([&](const Strings& got) { return got.size() >= expected.size(); }), expected);
  EXPECT_EQ(client.Next(), "");  // a batch every 0.1 s, empty while nothing happens
  EXPECT_EQ(client.Next(), "");

  client.Send("rlmore 10");
  Strings got = StepUntil(client, [](const Strings& g) { return Has('E', 2)(g) && Has('S', 10)(g); });
  ASSERT_EQ(Only('E', got).size(), 2u);
  EXPECT_EQ(Only('E', got)[0], "E<color=#00FF00>>>> rlmore 10</color>\n");
  EXPECT_EQ(Only('E', got)[1], "E<color=#00FFFF>= rl from 5\n</color>");
  EXPECT_EQ(Only('S', got), Forms('S', {{14, 5}}));

  client.Send("rlmore 100");
  got = StepUntil(client, [](const Strings& g) { return Has('E', 2)(g) && Has('S', 5)(g); });
  ASSERT_EQ(Only('E', got).size(), 2u);
  EXPECT_EQ(Only('E', got)[1], "E<color=#00FFFF>= rl from 0\n</color>");
  EXPECT_EQ(Only('S', got), Forms('S', {{4, 0}}));
  EXPECT_EQ(console->GetHistory().Fetch("", true), "rlmore 100");  // recorded like a typed line
}

TEST_F(RemoteConsoleTest, RemoteZeroRepliesWithThePortTheSystemChose) {
  const auto port = OpenRemote();
  EXPECT_NE(port, 0);
  EXPECT_EQ(port, Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote()->LastPort());
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());
  EXPECT_EQ(client.Next(), "R");
}

TEST_F(RemoteConsoleTest, WithoutANumberRemoteListensOnPort8888) {
  {
    // Only where nothing else holds the port on this machine.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(8888);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    if (!free) GTEST_SKIP() << "port 8888 is in use here";
  }
  for (const char* line : {"remote", "remote abc"}) {
    SCOPED_TRACE(line);
    console->ProcessCmd(line);
    EXPECT_EQ(Last().text, "remote console listen on 8888");
    RemoteClient client(8888);  // served, so the listener is gone before the next "remote"
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.Next(), "R");
  }
}

TEST_F(RemoteConsoleTest, ALineThatOutrunsTheFramesTimeBudgetRunsAloneInItsFrame) {
  int runs = 0;
  Console::RegisterCommand(
      "slow",
      [&](const auto&) {
        std::this_thread::sleep_for(2 * Zelvane::Debuger::RemoteConsole::kFrameBudget);
        return std::to_string(++runs);
      },
      "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.SendRaw(Zelvane::Debuger::EncodeWireString("slow") + Zelvane::Debuger::EncodeWireString("slow") +
                 Zelvane::Debuger::EncodeWireString("slow"));
  auto* remote = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote();
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       remote->Waiting() < 3 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(2ms);
  for (int frame = 1; frame <= 3; ++frame) {
    Step();
    EXPECT_EQ(runs, frame);  // each frame's first line runs, whatever it costs; the next waits
  }
}

TEST_F(RemoteConsoleTest, AnIdleBatchIsItsEndAloneAndReadsNothing) {
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });  // the first batch
  {
    // Whatever reads the view waits for the message lock; batches with nothing new still come.
    std::lock_guard lock(Console::Lock());
    EXPECT_EQ(client.ReadUntil([](const Strings& got) { return got.size() >= 3; }), Strings(3, ""));
  }
  // A change after the quiet is sent, once, each of its events counted.
  Console::Log("after the quiet", "");
  console->SetShowMessageType(-1);
  const Strings got = client.ReadUntil(Has('E', 1));
  ASSERT_EQ(Only('E', got).size(), 1u);
  EXPECT_EQ(Only('E', got)[0],
            Forms('E', {{console->CaculateCurrentMaxMsgCount() - 1, console->CaculateCurrentMaxMsgCount() - 1}})[0]);
  EXPECT_EQ(client.ReadUntil([](const Strings& g) { return g.size() >= 2; }), Strings(2, ""));
}

TEST_F(RemoteConsoleTest, MalformedUtf8ComesBackAsReplacementCharacters) {
  std::vector<std::string> logFile;
  // What the log file would be given: its slot is one more on the console's events.
  engine::Connection feed = console->Listen({Zelvane::Debuger::ConsoleEvent::Kind::appended}, [&](const auto& event) {
    logFile.push_back(event.message->ToGUIString());
  });
  std::vector<std::string> received;
  Console::RegisterCommand(
      "say",
      [&](const auto& pieces) {
        received = pieces;
        return pieces.at(1);
      },
      "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });

  // A lone continuation byte, an overlong form, a surrogate, a cut sequence at the end.
  client.Send(
      "say \x80"
      "a\xC0\xAF\xED\xA0\x80\xE2\x82");
  const std::string fixed =
      "\xEF\xBF\xBD"
      "a"
      "\xEF\xBF\xBD\xEF\xBF\xBD"
      "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
      "\xEF\xBF\xBD";
  const Strings got = StepUntil(client, Has('E', 2));
  ASSERT_EQ(Only('E', got).size(), 2u);
  EXPECT_EQ(Only('E', got)[0], "E<color=#00FF00>>>> say " + fixed + "</color>\n");
  EXPECT_EQ(Only('E', got)[1], "E<color=#00FFFF>= " + fixed + "\n</color>");
  EXPECT_EQ(received, (Strings{"say", fixed}));
  EXPECT_EQ(console->GetHistory().Fetch("", true), "say " + fixed);
  ASSERT_FALSE(logFile.empty());
  EXPECT_EQ(logFile.back(), "<color=#00FFFF>= " + fixed + "\n</color>");
  for (const auto& form : logFile) EXPECT_TRUE(Zelvane::Debuger::IsValidUtf8(form)) << form;
}

TEST_F(RemoteConsoleTest, HalfClosedClientStillReadsItsReplies) {
  int runs = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return std::to_string(++runs); }, "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });
  client.Send("count");
  client.Send("count");
  client.ShutdownSending();
  const Strings got = StepUntil(client, Has('E', 4));
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(Only('E', got), (Strings{"E<color=#00FF00>>>> count</color>\n", "E<color=#00FFFF>= 1\n</color>",
                                     "E<color=#00FF00>>>> count</color>\n", "E<color=#00FFFF>= 2\n</color>"}));
  EXPECT_EQ(client.Next(), "");  // the stream goes on while the client reads
}

// The sanitizers' allocators and bookkeeping add maps of their own as threads come and go; there
// the address space (a kept thread stack is megabytes of it) says what the sessions kept. Under a
// user-mode emulator the maps and the address space are the emulator's, so only threads count.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kMapsAreOurs = false;
#else
constexpr bool kMapsAreOurs = !TESSERA_UNDER_EMULATOR;
#endif
constexpr bool kAddressSpaceIsOurs = !TESSERA_UNDER_EMULATOR;

/// What the process holds that a kept thread adds to.
struct Footprint {
  std::size_t threads = 0;
  std::size_t maps = 0;
  std::size_t addressSpaceKiB = 0;
};

Footprint Now() {
  Footprint now;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++now.threads;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) ++now.maps;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmSize:")) now.addressSpaceKiB = std::stoul(line.substr(7));
  return now;
}

TEST_F(RemoteConsoleTest, SessionsThatEndLeaveNoThreadsBehind) {
  const auto session = [&] {
    RemoteClient client(OpenRemote());
    ASSERT_TRUE(client.Connected());
    ASSERT_EQ(client.Next(), "R");
  };
  // Threads of sessions that ended go within a few frames (a writer notices at its next send).
  const auto settle = [&](std::size_t threads) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (Now().threads > threads && std::chrono::steady_clock::now() < deadline) {
      Step();
      std::this_thread::sleep_for(10ms);
    }
    Step(2);
  };
  // The allocator makes an arena (two maps) for each thread alive at once, up to a limit: that
  // counts how fast the sessions come, not what they keep.
  ::mallopt(M_ARENA_MAX, 1);
  const std::size_t idle = Now().threads;
  for (int i = 0; i < 4; ++i) session();  // the thread library's cache of stacks fills up
  settle(idle);
  const Footprint before = Now();
  for (int i = 0; i < 500; ++i) {
    session();
    if (i % 10 == 0) Step();
  }
  settle(idle);
  const Footprint after = Now();
  ::mallopt(M_ARENA_MAX, 0);
  // A kept session holds three thread stacks: six maps and some 25 MB of address space.
  EXPECT_LE(after.threads, before.threads);
  if (kMapsAreOurs) {
    EXPECT_LE(after.maps, before.maps + 24) << "maps before: " << before.maps;
  }
  if (kAddressSpaceIsOurs) {
    EXPECT_LE(after.addressSpaceKiB, before.addressSpaceKiB + 256 * 1024) << "KiB before: " << before.addressSpaceKiB;
  }
}

TEST_F(RemoteConsoleTest, FilterChangesAndClearing) {
  const auto port = OpenRemote();
  Console::Clear();
  LogNumbered(0, 25, "net");
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });

  // The type filter alone does not start the stream again; what passes it keeps coming.
  console->ProcessCmd(": 2");
  Console::LogError(std::string_view("bad"), "");
  Strings got = StepUntil(client, Has('E', 1));
  EXPECT_EQ(Only('R', got).size(), 0u);
  ASSERT_EQ(Only('E', got).size(), 1u);
  EXPECT_NE(Only('E', got)[0].find("** ["), std::string::npos);
  console->ProcessCmd(": -1");

  // A new custom-type filter does: "R" and the last 20 of the new view.
  console->ProcessCmd("show net");
  got = StepUntil(client, Has('E', 20));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(Only('R', got).size(), 1u);
  EXPECT_EQ(Only('E', got), Forms('E', {{5, 24}}));

  // So does clearing, which takes away what the client shows.
  console->ProcessCmd("show");
  console->ProcessCmd("clear");
  got = StepUntil(client, [](const Strings& g) { return Has('R', 1)(g) && Has('E', 1)(g); });
  EXPECT_EQ(Only('E', got), (Strings{"E<color=#00FFFF>= clear\n</color>"}));
}

TEST_F(RemoteConsoleTest, ClientKeepsReceivingPastTheQueueCap) {
  const auto port = OpenRemote();
  Console::Clear();
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });

  constexpr int kTotal = 5000;
  constexpr int kChunk = 1000;  // the queue holds 2001: the client keeps up chunk by chunk
  Strings received;
  for (int from = 0; from < kTotal; from += kChunk) {
    LogNumbered(from, from + kChunk);
    const auto got = client.ReadUntil([&](const Strings& g) { return Only('E', g).size() >= kChunk; });
    for (auto& form : Only('E', got)) received.push_back(form);
    ASSERT_EQ(received.size(), static_cast<std::size_t>(from + kChunk));
  }
  for (int i = 0; i < kTotal; ++i) {
    const std::string end = "] m" + std::to_string(i) + "</color>\n";
    ASSERT_TRUE(received[static_cast<std::size_t>(i)].ends_with(end))
        << i << ": " << received[static_cast<std::size_t>(i)];
  }
  EXPECT_TRUE(Only('E', client.ReadUntil(Has('E', 1), 300ms)).empty());  // nothing sent twice
}

TEST_F(RemoteConsoleTest, RemoteLinesRunOnceEachEvenWhenOneFails) {
  int runs = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return std::to_string(++runs); }, "");
  Console::RegisterCommand(
      "boom", [](const auto&) -> std::optional<std::string> { throw std::runtime_error("boom"); }, "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ(client.Next(), "R");
  client.Send("count");
  client.Send("");  // ignored
  client.Send("boom");
  client.Send("count");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 2 && std::chrono::steady_clock::now() < deadline) Step();
  Step(3);
  EXPECT_EQ(runs, 2);
  const auto errors = log.OfType(engine::LogType::Exception);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST_F(RemoteConsoleTest, OneClientPerRemote) {
  const auto port = OpenRemote();
  RemoteClient first(port);
  ASSERT_TRUE(first.Connected());
  ASSERT_EQ(first.Next(), "R");  // accepted, and the listener is closed
  RemoteClient second(port);
  EXPECT_FALSE(second.Connected());
}

TEST_F(RemoteConsoleTest, PortInUseOrOutOfRangeFailsTheCommand) {
  const auto open = [&](const std::string& argument) -> std::string {
    try {
      console->ProcessCmd("remote " + argument);
      return Last().text;
    } catch (const engine::ArgumentOutOfRangeError&) {
      return "out of range";
    }
  };
  EXPECT_EQ(open("65535"), "remote console listen on 65535");  // the highest port (outside the ephemeral range)
  EXPECT_EQ(open("65536"), "out of range");
  EXPECT_EQ(open("70000"), "out of range");
  EXPECT_EQ(open("-1"), "out of range");

  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
  EXPECT_THROW(console->ProcessCmd("remote " + std::to_string(ntohs(address.sin_port))), engine::Error);
  ::close(taken);
}

TEST_F(RemoteConsoleTest, AMalformedPrefixClosesOnlyThatConnectionAfterAWarning) {
  int runs = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return std::to_string(++runs); }, "");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"prefix of six bytes", std::string("\x80\x80\x80\x80\x80\x01", 6)},
      {"prefix of six bytes for a small length", std::string("\x83\x80\x80\x80\x80\x00", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteClient client(OpenRemote());
    ASSERT_TRUE(client.Connected());
    ASSERT_EQ(client.Next(), "R");
    client.SendRaw(Zelvane::Debuger::EncodeWireString("count") + c.bytes + Zelvane::Debuger::EncodeWireString("count"));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  Drain();
  EXPECT_EQ(runs, 2);  // the line before each fault ran, nothing after it
  const auto warnings = log.OfType(engine::LogType::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  for (const auto& warning : warnings) EXPECT_THAT(warning, HasSubstr("malformed length prefix"));

  // A peer that leaves in the middle of a string: nothing runs, and the console serves the next.
  {
    RemoteClient client(OpenRemote());
    ASSERT_EQ(client.Next(), "R");
    client.SendRaw(
        "\x0a"
        "cou");
  }
  Step(2);
  EXPECT_EQ(runs, 2);
  RemoteClient next(OpenRemote());
  ASSERT_EQ(next.Next(), "R");
  next.Send("count");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 3 && std::chrono::steady_clock::now() < deadline) Step();
  EXPECT_EQ(runs, 3);
}

TEST_F(RemoteConsoleTest, AnOverlongLineIsRefusedWithAWarningAndTheConnectionGoesOn) {
  // The client sees the warning: the engine's log reaches this console as it does a game's.
  engine::Connection capture =
      engine::Log::Subscribe([&](const std::string& condition, const std::string& stack, engine::LogType type) {
        console->HandleEngineLog(condition, stack, type);
      });
  std::vector<std::size_t> sizes;
  Console::RegisterCommand(
      "count",
      [&](const std::vector<std::string>& pieces) {
        sizes.push_back(pieces.size() > 1 ? pieces[1].size() : 0);
        return "counted " + std::to_string(sizes.size());
      },
      "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });

  constexpr std::size_t kLimit = Zelvane::Debuger::RemoteProtocol::kMaxLineBytes;
  const auto line = [](std::size_t bytes) { return "count " + std::string(bytes - 6, 'x'); };
  using Zelvane::Debuger::EncodeWireString;
  // At the limit it runs; one byte over it is refused, and so is one far over (its bytes are
  // passed over unread); the lines around each still run.
  client.SendRaw(EncodeWireString(line(kLimit)) + EncodeWireString(line(kLimit + 1)) + EncodeWireString("count") +
                 EncodeWireString(line(3 * kLimit)) + EncodeWireString("count"));
  const Strings got = StepUntil(client, [](const Strings& g) {
    return std::any_of(g.begin(), g.end(), [](const auto& s) { return s.find("= counted 3") != std::string::npos; });
  });
  EXPECT_EQ(sizes, (std::vector<std::size_t>{kLimit - 6, 0, 0}));
  const std::string first =
      "refused a line of " + std::to_string(kLimit + 1) + " bytes (the limit is " + std::to_string(kLimit) + " bytes)";
  const std::string second = "refused a line of " + std::to_string(3 * kLimit) + " bytes";
  // What the client sees, in the order of what it sent.
  std::vector<std::string> order;
  for (const auto& s : Only('E', got)) {
    for (const std::string mark : {"= counted 1", "= counted 2", "= counted 3"})
      if (s.find(mark) != std::string::npos) order.push_back(mark);
    if (s.find(first) != std::string::npos) order.push_back("first refusal");
    if (s.find(second) != std::string::npos) order.push_back("second refusal");
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"= counted 1", "first refusal", "= counted 2", "second refusal", "= counted 3"}));
  const auto warnings = log.OfType(engine::LogType::Warning);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_THAT(warnings[0], HasSubstr(first));
  EXPECT_THAT(warnings[0], HasSubstr("(the limit is 65536 bytes)"));  // as the README documents it
  EXPECT_THAT(warnings[1], HasSubstr(second));
}

TEST_F(RemoteConsoleTest, AStrangersClientIsRefusedAndTheAppsOwnUserIsServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id for the stranger needs root";
  int runs = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return std::to_string(++runs); }, "");
  const auto port = OpenRemote();
  // Made before the fork: the child only connects, sends and reads.
  const std::string bytes = Zelvane::Debuger::EncodeWireString("count");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) ::_exit(5);
    char byte = 0;
    // Closed (or reset, as the line it sent was never read) with nothing sent: refused; anything
    // of the stream: served.
    ::_exit(::recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
  }
  int status = -1;
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    Step();
    if (::waitpid(child, &status, WNOHANG) == child) break;
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: refused, 1: served, more: the child could not try";
  Step(2);
  EXPECT_EQ(runs, 0);
  const auto warnings = log.OfType(engine::LogType::Warning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_THAT(warnings[0], HasSubstr("refused a client"));
  EXPECT_THAT(warnings[0], HasSubstr("user id 65534"));

  // The listener is not used up by the stranger: the tester still gets in.
  RemoteClient tester(port);
  ASSERT_TRUE(tester.Connected());
  EXPECT_EQ(tester.Next(), "R");
  tester.Send("count");
  StepUntil(tester, [&](const Strings&) { return runs > 0; });
  EXPECT_EQ(runs, 1);
}

TEST_F(RemoteConsoleTest, AFloodRunsInOrderWithinEachFramesBudget) {
  constexpr int kLines = 100000;
  int next = 0;
  bool inOrder = true;
  Console::RegisterCommand(
      "n",
      [&](const std::vector<std::string>& pieces) {
        inOrder = inOrder && pieces.size() == 2 && pieces[1] == std::to_string(next);
        ++next;
        return std::nullopt;
      },
      "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  std::string flood;
  for (int i = 0; i < kLines; ++i) flood += Zelvane::Debuger::EncodeWireString("n " + std::to_string(i));
  ASSERT_TRUE(client.SendRaw(flood));  // one send
  // A reader of the stream, so the writer's sends never wait on this test.
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    while (reading) client.Next(20ms);
  });
  int mostInAFrame = 0;
  auto longest = std::chrono::steady_clock::duration::zero();
  for (auto deadline = std::chrono::steady_clock::now() + 120s;
       next < kLines && std::chrono::steady_clock::now() < deadline;) {
    const int before = next;
    const auto start = std::chrono::steady_clock::now();
    Step();
    longest = std::max(longest, std::chrono::steady_clock::now() - start);
    mostInAFrame = std::max(mostInAFrame, next - before);
  }
  reading = false;
  reader.join();
  EXPECT_EQ(next, kLines);
  EXPECT_TRUE(inOrder);
  EXPECT_LE(mostInAFrame, Zelvane::Debuger::RemoteConsole::kLinesPerFrame);
  EXPECT_GT(mostInAFrame, 1);
  // The frame time itself is shown by the benchmark; here it is only reported.
  std::cout << "longest frame of the flood: "
            << std::chrono::duration_cast<std::chrono::microseconds>(longest).count() / 1000.0 << " ms\n";
  EXPECT_TRUE(log.OfType(engine::LogType::Warning).empty());  // nothing refused: the queue held it all
}

TEST_F(RemoteConsoleTest, WhatComesPastAFullQueueIsRefusedWithOneWarning) {
  int runs = 0;
  Console::RegisterCommand(
      "count", [&](const auto&) { return std::to_string(++runs); }, "");
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  ASSERT_EQ(client.Next(), "R");
  auto* remote = Zelvane::Debuger::ConsoleSinks::Of(*console)->Remote();
  // Each counted as 65536 bytes with its 64 more: the queue holds 256 of them exactly.
  const std::string line = "count " + std::string(65536 - 64 - 6, 'x');
  constexpr std::size_t fits = 256;
  const std::size_t sent = fits + 30;
  std::thread sender([&] {
    std::string bytes;
    for (std::size_t i = 0; i < sent; ++i) bytes += Zelvane::Debuger::EncodeWireString(line);
    client.SendRaw(bytes);
  });
  // No frame runs until the queue is full: what the reader takes meanwhile waits, up to the bound.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       remote->Waiting() < fits + 1 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(remote->Waiting(), fits + 1);  // the lines that fit and a refusal for the rest
  // Frames now make room, so some of the rest may be taken; none is lost without a word.
  std::size_t mostWaiting = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       (remote->Waiting() > 0 || sender.joinable()) && std::chrono::steady_clock::now() < deadline;) {
    mostWaiting = std::max(mostWaiting, remote->Waiting());
    Step();
    if (sender.joinable() && remote->Waiting() == 0) sender.join();
  }
  if (sender.joinable()) sender.join();
  Drain();
  EXPECT_LE(mostWaiting, fits + 2);
  std::size_t refused = 0;
  const auto warnings = log.OfType(engine::LogType::Warning);
  EXPECT_FALSE(warnings.empty());
  for (const auto& warning : warnings) {
    EXPECT_THAT(warning, testing::MatchesRegex(
                             "remote console: refused [0-9]+ lines?: the lines waiting to run hold 16 MiB already"));
    refused += std::stoul(warning.substr(std::string("remote console: refused ").size()));
  }
  EXPECT_GE(refused, 1u);
  EXPECT_EQ(static_cast<std::size_t>(runs) + refused, sent);
  const int before = runs;
  // With room again (the lines run gave theirs back), lines are taken again.
  client.Send(line);
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       runs == before && std::chrono::steady_clock::now() < deadline;)
    Step();
  EXPECT_EQ(runs, before + 1);
}

// A game's command that destroys the console at once, sent by a client: the line's reply, the
// rest of the frame and the next frames run on without the console, and the client is let go.
TEST_F(RemoteConsoleTest, ALineThatDestroysTheConsoleAtOnceEndsItCleanly) {
  const auto port = OpenRemote();
  Console::RegisterCommand(
      "end",
      [](const std::vector<std::string>&) {
        engine::DestroyImmediate(Console::Instance()->Owner());
        return std::optional<std::string>("ended");
      },
      "ends the console");
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());
  client.Send("end");
  client.Send("fps 1");  // waiting behind it: not run on a console that is gone
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       Console::Existing() && std::chrono::steady_clock::now() < deadline;)
    Step();
  EXPECT_FALSE(Console::Existing());
  Step(3);
  EXPECT_TRUE(client.ClosedByPeer());
  Console::UnRegisterCommand("end");
  console = Console::Instance().Get();  // a new one, for the fixture's end
}

TEST_F(RemoteConsoleTest, RequestsAreAnsweredWithoutAnEchoOrAHistoryLine) {
  namespace protocol = Zelvane::Debuger::RemoteProtocol;
  const auto port = OpenRemote();
  Console::Clear();
  LogNumbered(0, 30);
  RemoteClient client(port);
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });
  // Asked while nothing changes, the answer is a batch of its own: its end mark comes with it.
  client.Send(protocol::kWordsRequest);
  std::optional<std::string> answer;
  for (auto deadline = std::chrono::steady_clock::now() + 5s;
       !(answer && answer->starts_with('W')) && std::chrono::steady_clock::now() < deadline;) {
    Step();
    answer = client.Next(20ms);
  }
  ASSERT_TRUE(answer && answer->starts_with('W'));
  EXPECT_EQ(client.Next(0ms), "");
  console->ProcessCmd("sys");  // a line in the history, which a request must not add to
  const std::size_t viewBefore = console->GetAllCurrentTypeMessages().size();

  client.Send(protocol::kWordsRequest);
  client.Send(protocol::MoreRequest(5));
  client.Send("\x05unknown request");
  Strings got = StepUntil(client, [](const Strings& g) { return Has('W', 1)(g) && Has('S', 5)(g); });
  ASSERT_EQ(Only('W', got).size(), 1u);
  std::string words;
  for (const auto& [word, description] : console->CommandDescriptions()) words += word + "\n";
  EXPECT_EQ(Only('W', got)[0], "W" + words);
  EXPECT_THAT(words, HasSubstr("\nrlmore\n"));      // the console's own words, this client's "rlmore" too
  EXPECT_EQ(Only('S', got), Forms('S', {{9, 5}}));  // the 20 the client started with, then 5 older
  Step(3);
  EXPECT_EQ(console->GetAllCurrentTypeMessages().size(), viewBefore);  // no echo, no reply
  EXPECT_EQ(console->GetHistory().Fetch("", true), "sys");
  for (const auto& s : Only('E', got)) EXPECT_THAT(s, testing::Not(testing::ContainsRegex("words|more|request"))) << s;
}

TEST_F(RemoteConsoleTest, TheClientIsToldHowManyLinesTheQueueDroppedBeforeTheyWereSent) {
  Console::Clear();
  RemoteClient client(OpenRemote());
  ASSERT_TRUE(client.Connected());
  client.ReadUntil([](const Strings& got) { return !got.empty() && got.back().empty(); });
  constexpr int kLogged = 5000;
  {
    // The writer waits for the lock meanwhile: most of these leave the queue before it reads.
    std::lock_guard lock(Console::Lock());
    LogNumbered(0, kLogged);
  }
  const std::size_t held = console->GetAllCurrentTypeMessages().size();
  const Strings got =
      client.ReadUntil([](const Strings& g) { return !g.empty() && g.back().empty() && Only('E', g).size() > 1; });
  const Strings appended = Only('E', got);
  ASSERT_EQ(appended.size(), held + 1);
  const std::string gap = Zelvane::Debuger::RemoteProtocol::GapText(kLogged - static_cast<std::int64_t>(held));
  EXPECT_THAT(appended[0], HasSubstr("] " + gap)) << "the notice first, where the lines were";
  EXPECT_THAT(appended[0], testing::StartsWith("E<color=#FFEB04>"));  // a warning's colour
  EXPECT_THAT(appended[1], HasSubstr("] m" + std::to_string(kLogged - static_cast<int>(held)) + "<"));
  EXPECT_THAT(appended.back(), HasSubstr("] m" + std::to_string(kLogged - 1) + "<"));
}

TEST(WireFormat, AStringOverTheBoundIsSkippedInStepWhateverTheChunking) {
  using Zelvane::Debuger::EncodeWireString;
  using Zelvane::Debuger::WireStringReader;
  const std::string stream = EncodeWireString("a") + EncodeWireString(std::string(11, 'x')) + EncodeWireString("b") +
                             EncodeWireString(std::string(300, 'y')) + EncodeWireString(std::string(10, 'z'));
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    WireStringReader reader(10);
    Strings got;
    std::vector<WireStringReader::Refusal> refusals;
    std::size_t before = 0;
    std::vector<std::pair<std::size_t, std::uint64_t>> placed;  // (strings before it, its length)
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
      refusals.clear();
      ASSERT_TRUE(reader.Feed({bytes, std::min(chunk, stream.size() - at)}, got, &refusals));
      for (const auto& refusal : refusals) placed.emplace_back(before + refusal.at, refusal.bytes);
      before = got.size();
    }
    EXPECT_EQ(got, (Strings{"a", "b", std::string(10, 'z')})) << chunk;
    EXPECT_EQ(placed, (std::vector<std::pair<std::size_t, std::uint64_t>>{{1, 11}, {2, 300}})) << chunk;
    EXPECT_FALSE(reader.InString());
  }
  // Without a place for refusals, a string over the bound is a fault.
  WireStringReader strict(10);
  Strings got;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data());
  EXPECT_FALSE(strict.Feed({bytes, stream.size()}, got));
  EXPECT_EQ(got, Strings{"a"});
}

TEST(WireFormat, RoundTripsWhateverTheChunking) {
  using Zelvane::Debuger::EncodeWireString;
  using Zelvane::Debuger::WireStringReader;
  const Strings texts = {"",
                         "a",
                         std::string(127, 'x'),
                         std::string(128, 'y'),
                         std::string(16384, 'z'),
                         std::string(Zelvane::Debuger::RemoteProtocol::kMaxLineBytes, 'w'),
                         "中文 line"};
  std::string stream;
  for (const auto& text : texts) stream += EncodeWireString(text);
  EXPECT_EQ(EncodeWireString(std::string(128, 'y')).substr(0, 2), "\x80\x01");
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, stream.size()}) {
    WireStringReader reader;
    Strings got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(stream.data() + at);
      ASSERT_TRUE(reader.Feed({bytes, std::min(chunk, stream.size() - at)}, got));
    }
    EXPECT_EQ(got, texts) << chunk;
    EXPECT_FALSE(reader.InString());
  }
}

}  // namespace
