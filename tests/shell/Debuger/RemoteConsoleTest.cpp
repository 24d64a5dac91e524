// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include "Debuger/RemoteConsole.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ConsoleFixture.h"
#include "Debuger/ConsoleSinks.h"
#include "Debuger/Utf8.h"
#include "Debuger/WireFormat.h"
#include "RemoteClient.h"
#include "engine/Errors.h"

namespace {

using namespace console_testing;
using namespace std::chrono_literals;
using testing_support::RemoteClient;
using Strings = std::vector<std::string>;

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

TEST_F(RemoteConsoleTest, MalformedInputClosesOnlyThatConnection) {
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
      {"length over 64 KiB", "\x81\x80\x04"},  // 65537
      {"length far over any bound", "\xff\xff\xff\xff\x0f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RemoteClient client(OpenRemote());
    ASSERT_TRUE(client.Connected());
    ASSERT_EQ(client.Next(), "R");
    client.SendRaw(Zelvane::Debuger::EncodeWireString("count") + c.bytes + Zelvane::Debuger::EncodeWireString("count"));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  Step();
  EXPECT_EQ(runs, 4);  // the line before each fault ran, nothing after it

  // A peer that leaves in the middle of a string: nothing runs, and the console serves the next.
  {
    RemoteClient client(OpenRemote());
    ASSERT_EQ(client.Next(), "R");
    client.SendRaw(
        "\x0a"
        "cou");
  }
  Step(2);
  EXPECT_EQ(runs, 4);
  RemoteClient next(OpenRemote());
  ASSERT_EQ(next.Next(), "R");
  next.Send("count");
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (runs < 5 && std::chrono::steady_clock::now() < deadline) Step();
  EXPECT_EQ(runs, 5);
}

TEST(WireFormat, RoundTripsWhateverTheChunking) {
  using Zelvane::Debuger::EncodeWireString;
  using Zelvane::Debuger::WireStringReader;
  const Strings texts = {"",
                         "a",
                         std::string(127, 'x'),
                         std::string(128, 'y'),
                         std::string(16384, 'z'),
                         std::string(Zelvane::Debuger::kMaxRemoteLineBytes, 'w'),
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
