// Threaded: the host's fleet export thread, shipping to rsyslog
// The fleet export under the real host, into a real rsyslog on a loopback port.
#include <gmock/gmock.h>

#include <map>
#include <regex>
#include <thread>

#include "BackgroundLauncher.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Rsyslog.h"

using testing::HasSubstr;
using testing_support::BackgroundLauncher;
using testing_support::Rsyslog;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

class FleetExport : public testing::Test {
 protected:
  void SetUp() override {
    if (!Rsyslog::Available()) GTEST_SKIP() << "rsyslog is not installed (scripts/lib.sh installs it)";
    ASSERT_EQ(
        RunLauncher("pack --module " + std::string(TESSERA_MODULE_DIR) + "/RtCrash.so --out " + App() + "/Resources")
            .status,
        0);
  }
  std::string App() const { return app_.Path().string(); }
  fs::path Spool() const { return app_.Path() / "Persistent" / "Fleet"; }
  /// How often each "chatter N" arrived, by N.
  static std::map<int, int> Chatter(const std::vector<std::string>& lines) {
    std::map<int, int> seen;
    static const std::regex said(R"( \[[0-9:]+\] chatter ([0-9]+)$)");
    for (const std::string& line : lines)
      if (std::smatch match; std::regex_search(line, match, said)) ++seen[std::stoi(match[1])];
    return seen;
  }
  static bool AllOnce(const std::map<int, int>& seen, int total) {
    if (static_cast<int>(seen.size()) != total) return false;
    for (const auto& [n, times] : seen)
      if (n < 1 || n > total || times != 1) return false;
    return true;
  }
  static bool Has(const std::vector<std::string>& lines, int total) { return Chatter(lines).count(total) != 0; }

  TempDir app_;
  TempDir scratch_;
};

TEST_F(FleetExport, MessagesAndACrashReportArriveWithTheirFields) {
  Rsyslog collector(scratch_.Path());
  ASSERT_TRUE(collector.Start());
  ASSERT_NE(RunLauncher("run --frames 4 --app " + App() + " --exec \"crash null\"").status, 0);
  const auto run = RunLauncher("run --frames 20 --fps 60 --app " + App() + " --ship " + collector.Address() +
                               " --exec \"chatter 1 3\"");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 3); });
  const std::string device(testing_support::ReadAll(app_.Path() / "Persistent" / "device-id"));
  ASSERT_EQ(device.size(), 32u);

  // severity, host name (the device), app, process id (the session), message id (the type)
  const std::string head = " " + device + " com.tessera.sample ";
  const std::string sd = "[app@32473 version=\"1.0.0\" device=\"" + device + "\" session=\"";
  bool crash = false, normal = false, input = false;
  std::string session;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, HasSubstr(head));
    EXPECT_THAT(line, HasSubstr(sd));
    const std::string own = line.substr(line.find(head) + head.size());
    if (session.empty()) session = own.substr(0, own.find(' '));
    EXPECT_TRUE(own.starts_with(session + " ")) << "one session a run: " << line;
    if (line.starts_with("2 ") && line.find(" CRASH [") != std::string::npos) {
      crash = true;
      EXPECT_THAT(line, HasSubstr("[crash@32473 file=\""));
      EXPECT_THAT(line, HasSubstr("signal=\"SIGSEGV\"]"));
      EXPECT_THAT(line, HasSubstr("[stack@32473 text=\"Crasher::WriteThrough(int*) "));
      EXPECT_THAT(line, HasSubstr("] the previous run crashed: SIGSEGV in Crasher::WriteThrough(int*)"));
    }
    if (line.starts_with("6 ") && line.find(" NORMAL [") != std::string::npos && line.ends_with("chatter 3"))
      normal = true;
    if (line.starts_with("7 ") && line.find(" INPUT [") != std::string::npos && line.ends_with("] chatter 1 3"))
      input = true;
  }
  EXPECT_TRUE(crash && normal && input) << testing::PrintToString(lines);
  EXPECT_THAT(RunLauncher("crashes " + App()).output, HasSubstr("no crash reports")) << "delivered, then removed";
}

TEST_F(FleetExport, TheCollectorStoppedAndRestartedMidStreamLosesAndRepeatsNothing) {
  Rsyslog collector(scratch_.Path());
  ASSERT_TRUE(collector.Start());
  constexpr int kTotal = 1500;
  BackgroundLauncher run("run --frames 700 --fps 100 --app " + App() + " --ship " + collector.Address() +
                         " --exec \"chatter 5 1500\"");
  collector.WaitFor([](const auto& lines) { return Has(lines, 150); });
  collector.Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ASSERT_TRUE(collector.Start());
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, kTotal); }, std::chrono::seconds(30));
  const auto seen = Chatter(lines);
  EXPECT_TRUE(AllOnce(seen, kTotal)) << seen.size() << " distinct of " << kTotal;
  int last = 0;
  for (const std::string& line : lines)
    if (const auto one = Chatter({line}); !one.empty()) {
      EXPECT_GT(one.begin()->first, last) << "in order";
      last = one.begin()->first;
    }
  EXPECT_EQ(run.Interrupt(), 0) << run.Output();
}

TEST_F(FleetExport, AKilledAppsSpoolIsDeliveredByTheNextRun) {
  Rsyslog collector(scratch_.Path());  // not started yet: nobody listens
  {
    BackgroundLauncher run("run --frames 1000 --fps 100 --app " + App() + " --ship " + collector.Address() +
                           " --exec \"chatter 20 400\"");
    ASSERT_NE(run.WaitFor("[info] mainMethod = StartGameGo"), std::string::npos) << run.Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // 20 lines a frame: all 400 spooled
    run.Interrupt(SIGKILL);
  }
  std::uintmax_t spooled = 0;
  for (const auto& file : fs::directory_iterator(Spool()))
    if (file.path().filename().string().starts_with("spool-")) spooled += file.file_size();
  ASSERT_GT(spooled, 0u);

  ASSERT_TRUE(collector.Start());
  ASSERT_EQ(RunLauncher("run --frames 30 --app " + App() + " --ship " + collector.Address()).status, 0);
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 400); });
  EXPECT_TRUE(AllOnce(Chatter(lines), 400)) << Chatter(lines).size();
}

// The spool on a file system of its own, 512 KiB, full long before the run ends: a tmpfs mounted
// in a mount namespace of the test's own, so no device or mount of the machine is touched.
TEST_F(FleetExport, TheSpoolsBoundHoldsOnAFullDisk) {
  if (::geteuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a private mount namespace (root) for a small file system of its own";
  Rsyslog collector(scratch_.Path());  // not started before the disk is full
  const fs::path ready = scratch_.Path() / "ready", go = scratch_.Path() / "go";
  const std::string launcher = TESSERA_LAUNCHER;
  const std::string script =
      "mkdir -p " + Spool().string() + " && mount -t tmpfs -o size=512k tmpfs " + Spool().string() + " && " + launcher +
      " run --frames 150 --fps 100 --app " + App() + " --ship " + collector.Address() +
      " --exec \"chatter 60 6000\" >/dev/null 2>&1; echo first=$?; du -sk " + Spool().string() + "; touch " +
      ready.string() + "; while [ ! -e " + go.string() + " ]; do sleep 0.05; done; " + launcher +
      " run --frames 60 --app " + App() + " --ship " + collector.Address() + " >/dev/null 2>&1; echo second=$?";
  std::string output;
  std::thread script_runner([&] {
    FILE* pipe = ::popen(("unshare -m --propagation private sh -c '" + script + "'").c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pipe != nullptr) ::pclose(pipe);
  });
  for (int i = 0; i < 600 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool started = collector.Start();
  std::ofstream(go.string()) << "";
  script_runner.join();
  ASSERT_TRUE(started);
  EXPECT_THAT(output, HasSubstr("first=0")) << output;
  EXPECT_THAT(output, HasSubstr("second=0")) << output;
  const int used = std::atoi(output.substr(output.find('\n') + 1).c_str());
  EXPECT_LE(used, 512) << output;

  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 6000); });
  const auto seen = Chatter(lines);
  EXPECT_TRUE(seen.count(6000) == 1 && seen.count(1) == 0) << "the newest kept, the oldest dropped";
  for (const auto& [n, times] : seen) EXPECT_EQ(times, 1) << n;
  std::uint64_t dropped = 0;
  for (const std::string& line : lines)
    if (line.find(" DROPPED [") != std::string::npos) dropped += std::stoull(line.substr(line.find("dropped=\"") + 9));
  EXPECT_GT(dropped, 0u);
  // Every record arrived or was counted; the count may hold the first run's three other lines too
  // (the replies to "ship" and "chatter", and the "chatter" line itself), the oldest.
  EXPECT_GE(dropped + seen.size(), 6000u);
  EXPECT_LE(dropped + seen.size(), 6003u);
}

}  // namespace
