// Threaded: the host's fleet export thread, shipping to rsyslog
// The fleet export under the real host, into a real rsyslog on a loopback port.
#include <gmock/gmock.h>

#include <ctime>
#include <map>
#include <regex>
#include <thread>

#include "BackgroundLauncher.h"
#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Rsyslog.h"
#include "TestAuthority.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::BackgroundLauncher;
using testing_support::Rsyslog;
using testing_support::RsyslogTls;
using testing_support::RunLauncher;
using testing_support::TempDir;
using testing_support::TestAuthority;

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh app folder with a packed module, runs the launcher as a process of its
// own with --ship, and judges the export by what the collector received. The "chatter" command
// writes lines numbered from 1, so the helpers below can tell lost, repeated and reordered records
// apart by number.
class FleetExport : public testing::Test {
 protected:
  // GTEST_SKIP and a failed ASSERT return from SetUp only, and gtest then leaves the test body
  // out. A derived SetUp runs on regardless and has to look for itself.
  void SetUp() override {
    if (!Rsyslog::Available()) GTEST_SKIP() << "rsyslog is not installed (scripts/lib.sh installs it)";
    ASSERT_EQ(
        RunLauncher("pack --module " + std::string(TESSERA_MODULE_DIR) + "/RtCrash.so --out " + App() + "/Resources")
            .status,
        0);
  }
  std::string App() const { return app_.Path().string(); }
  // Used both to look for files a killed run left and as the mount point of the small file system,
  // so it must be the folder the host really spools to.
  fs::path Spool() const { return app_.Path() / "Persistent" / "Fleet"; }
  /// How often each "chatter N" arrived, by N.
  static std::map<int, int> Chatter(const std::vector<std::string>& lines) {
    std::map<int, int> seen;
    // The bracketed time before and the end of line after the number keep the echoed command out:
    // "] chatter 1 3" has a second number where the pattern wants the end, so it isn't counted.
    static const std::regex said(R"( \[[0-9:]+\] chatter ([0-9]+)$)");
    for (const std::string& line : lines)
      if (std::smatch match; std::regex_search(line, match, said)) ++seen[std::stoi(match[1])];
    return seen;
  }
  // With exactly total distinct numbers, each between 1 and total, none can be missing. For total
  // 3, the numbers 1, 2 and 4 pass the size check but fail because 4 > 3.
  static bool AllOnce(const std::map<int, int>& seen, int total) {
    if (static_cast<int>(seen.size()) != total) return false;
    for (const auto& [n, times] : seen)
      if (n < 1 || n > total || times != 1) return false;
    return true;
  }
  // True once the line numbered total is there, whatever else is missing. It tells a wait when to
  // end; whether the lines before it came is for AllOnce to say.
  static bool Has(const std::vector<std::string>& lines, int total) { return Chatter(lines).count(total) != 0; }
  /// The sequenceId of each record, in the order received.
  static std::vector<long> Sequence(const std::vector<std::string>& lines) {
    // A line without an id adds nothing, so a result shorter than the input shows that some record
    // had no number.
    std::vector<long> ids;
    static const std::regex id(R"re(\[meta sequenceId="([0-9]+)"\])re");
    for (const std::string& line : lines)
      if (std::smatch match; std::regex_search(line, match, id)) ids.push_back(std::stol(match[1]));
    return ids;
  }

  // Kept for the whole test, so the device id, the crash reports and the spool of one run are
  // there for the next.
  TempDir app_;
  TempDir scratch_;
};

// The first run crashes on purpose and ships nothing; the second ships, and has to deliver the
// report the first one left as well as its own lines.
TEST_F(FleetExport, MessagesAndACrashReportArriveWithTheirFields) {
  Rsyslog collector(scratch_.Path());
  ASSERT_TRUE(collector.Start());
  ASSERT_NE(RunLauncher("run --frames 4 --app " + App() + " --exec \"crash null\"").status, 0);
  // Read after the crashed run has ended, so the crash can't have a later second than this.
  const std::time_t crashedBy = std::time(nullptr);
  // More than a whole second, so that a record stamped with the second run's time would exceed
  // crashedBy. Read at 100.0 or at 100.9, crashedBy is 100, and the next run starts at 101.1 or
  // 102.0.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // the next run starts a second later
  const auto run = RunLauncher("run --frames 20 --fps 60 --app " + App() + " --ship " + collector.Address() +
                               " --exec \"chatter 1 3\"");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 3); });
  const std::string device(testing_support::ReadAll(app_.Path() / "Persistent" / "device-id"));
  // Exactly 32 characters also rules out a trailing newline, which would spoil each match built
  // from the id below.
  ASSERT_EQ(device.size(), 32u);

  // severity, host name (the device), app, process id (the session), message id (the type)
  const std::string head = " " + device + " com.tessera.sample ";
  // Left open after the session's quote, because the session is only known once a line has been
  // read.
  const std::string sd = "[app@32473 version=\"1.0.0\" device=\"" + device + "\" session=\"";
  bool crash = false, normal = false, input = false;
  std::string session;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, HasSubstr(head));
    EXPECT_THAT(line, HasSubstr(sd));
    // What follows the app name starts with the session. The first line sets it and the others
    // must repeat it, the crash record included: it travels under the session of the run that
    // ships it, not of the run that crashed. The space in the comparison stops a longer session
    // with the same beginning from matching.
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
  int crashes = 0;
  for (const std::string& stamp : collector.Stamps()) {
    if (!stamp.ends_with(" CRASH")) continue;
    ++crashes;
    // stoll reads the digits at the front of the stamp, its time in seconds, and stops at the
    // first other character.
    EXPECT_LE(std::stoll(stamp), crashedBy) << "stamped with the crash's time";
  }
  EXPECT_EQ(crashes, 1);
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
  // The run was given its address once, at its start, so the restarted collector has to be
  // reachable at the same one.
  ASSERT_TRUE(collector.Start());
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, kTotal); }, std::chrono::seconds(30));
  const auto seen = Chatter(lines);
  EXPECT_TRUE(AllOnce(seen, kTotal)) << seen.size() << " distinct of " << kTotal;
  const std::vector<long> ids = Sequence(lines);
  EXPECT_EQ(ids.size(), lines.size()) << "every record numbered";
  // Finds the first neighbours where the left is not smaller than the right, so reaching the end
  // means strictly rising. 4, 5, 5 fails at the second pair; a gap such as 4, 6 passes.
  EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end())
      << "one number each, rising";
  int last = 0;
  // Parsed line by line, because the map Chatter makes of all lines is sorted by number and would
  // hide the order of arrival.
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
    // SIGKILL can't be caught, so the app gets no chance to save anything on its way out: what the
    // spool holds was written while it ran.
    run.Interrupt(SIGKILL);
  }
  // Proves that there is something to deliver before the collector starts; otherwise a failure
  // further down could not be told from a spool never written.
  std::uintmax_t spooled = 0;
  for (const auto& file : fs::directory_iterator(Spool()))
    if (file.path().filename().string().starts_with("spool-")) spooled += file.file_size();
  ASSERT_GT(spooled, 0u);

  ASSERT_TRUE(collector.Start());
  // No --exec here, so each chatter line that arrives must come from the killed run's spool.
  ASSERT_EQ(RunLauncher("run --frames 30 --app " + App() + " --ship " + collector.Address()).status, 0);
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 400); });
  EXPECT_TRUE(AllOnce(Chatter(lines), 400)) << Chatter(lines).size();
}

// The spool on a file system of its own, 512 KiB, full long before the run ends: a tmpfs mounted
// in a mount namespace of the test's own, so no device or mount of the machine is touched.
TEST_F(FleetExport, TheSpoolsBoundHoldsOnAFullDisk) {
  // The user is checked first, then a trial run of "true" in a namespace of its own, since even
  // root may be denied one, for example in a container.
  if (::geteuid() != 0 || std::system("unshare -m --propagation private true 2>/dev/null") != 0)
    GTEST_SKIP() << "needs a private mount namespace (root) for a small file system of its own";
  Rsyslog collector(scratch_.Path());  // not started before the disk is full
  // Two files as signals: the script makes "ready" once the first run is over and measured, then
  // waits for "go", which the test makes after starting the collector.
  const fs::path ready = scratch_.Path() / "ready", go = scratch_.Path() / "go";
  const std::string launcher = TESSERA_LAUNCHER;
  // Both runs share one shell because the tmpfs exists only in its namespace and goes, spool and
  // all, when the shell ends. The launcher's own output is discarded, leaving three lines: first=,
  // the du figure, second=. A failed mkdir or mount skips the run and shows as a first= other than
  // 0. The whole is wrapped in single quotes later, so it must contain none.
  const std::string script =
      "mkdir -p " + Spool().string() + " && mount -t tmpfs -o size=512k tmpfs " + Spool().string() + " && " + launcher +
      " run --frames 150 --fps 100 --app " + App() + " --ship " + collector.Address() +
      " --exec \"chatter 60 6000\" >/dev/null 2>&1; echo first=$?; du -sk " + Spool().string() + "; touch " +
      ready.string() + "; while [ ! -e " + go.string() + " ]; do sleep 0.05; done; " + launcher +
      " run --frames 60 --app " + App() + " --ship " + collector.Address() + " >/dev/null 2>&1; echo second=$?";
  std::string output;
  // Read on a thread of its own, since the script blocks until "go" exists and this thread has to
  // make it. Only that thread touches output until the join, so no lock is needed.
  std::thread script_runner([&] {
    FILE* pipe = ::popen(("unshare -m --propagation private sh -c '" + script + "'").c_str(), "r");
    char buffer[256];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pipe != nullptr) ::pclose(pipe);
  });
  for (int i = 0; i < 600 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Kept and asserted only after the join. An ASSERT here would return with the thread still
  // joinable, which ends the whole process, and with the script still waiting for "go".
  const bool started = collector.Start();
  std::ofstream(go.string()) << "";
  script_runner.join();
  ASSERT_TRUE(started);
  EXPECT_THAT(output, HasSubstr("first=0")) << output;
  EXPECT_THAT(output, HasSubstr("second=0")) << output;
  // The second line of the output is du's, such as "480", a tab and the path; atoi stops at the
  // tab, giving KiB.
  const int used = std::atoi(output.substr(output.find('\n') + 1).c_str());
  EXPECT_LE(used, 512) << output;

  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 6000); });
  const auto seen = Chatter(lines);
  EXPECT_TRUE(seen.count(6000) == 1 && seen.count(1) == 0) << "the newest kept, the oldest dropped";
  for (const auto& [n, times] : seen) EXPECT_EQ(times, 1) << n;
  std::uint64_t dropped = 0;
  // Several DROPPED records may arrive, so their counts are added up. The 9 is the length of
  // dropped=" and stoull stops at the closing quote.
  for (const std::string& line : lines)
    if (line.find(" DROPPED [") != std::string::npos) dropped += std::stoull(line.substr(line.find("dropped=\"") + 9));
  EXPECT_GT(dropped, 0u);
  // Every record arrived or was counted; the count may hold the first run's three other lines too
  // (the replies to "ship" and "chatter", and the "chatter" line itself), the oldest.
  EXPECT_GE(dropped + seen.size(), 6000u);
  // The lower bound catches a record lost without being counted, the upper one a record counted
  // twice or both dropped and delivered. With 3500 lines seen, dropped may be 2500 to 2503.
  EXPECT_LE(dropped + seen.size(), 6003u);
}

// The collector goes while the run sends faster than it is answered (so the oldest spool segment
// holds acknowledged records before the waiting ones), and the run ends: the next run sends what
// waited, and nothing acknowledged again.
TEST_F(FleetExport, TheNextRunSendsWhatWaitedAndNothingAcknowledged) {
  Rsyslog collector(scratch_.Path());
  ASSERT_TRUE(collector.Start());
  // At 1000 lines a frame these take 40 of the run's 80 frames, far faster than the earlier tests
  // write.
  constexpr int kTotal = 40000;
  {
    BackgroundLauncher run("run --frames 80 --fps 100 --app " + App() + " --ship " + collector.Address() +
                           " --exec \"chatter 1000 40000\"");
    // Counted, not parsed: the stop must come while the records still stream.
    collector.WaitFor([](const auto& lines) { return lines.size() >= 3000; });
    collector.Stop();
    // Gives the run up to 10 s (400 times 25 ms) to end by itself.
    for (int i = 0; i < 400 && run.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(run.Interrupt(), 0) << run.Output();
  }
  const auto before = Chatter(collector.Lines());
  // The case only counts if the stop fell mid-stream: some lines had arrived, and the last one had
  // not.
  ASSERT_FALSE(before.empty());
  ASSERT_LT(before.rbegin()->first, kTotal);
  ASSERT_TRUE(collector.Start());
  ASSERT_EQ(RunLauncher("run --frames 30 --app " + App() + " --ship " + collector.Address()).status, 0);
  const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, kTotal); });
  // Checks both halves at once, as the lines of both collector starts are looked at together: a
  // waiting record not sent leaves a number out, an acknowledged one sent again has a count of 2.
  EXPECT_TRUE(AllOnce(Chatter(lines), kTotal)) << Chatter(lines).size();
}

// A kill while records are on their way: the next run repeats at most the records that were in
// flight (128), each with the sequenceId it had, so that a collector removing repeats by device,
// session and sequenceId has every record once.
TEST_F(FleetExport, AKillWhileSendingRepeatsOnlyRecordsInFlightWithTheSameIds) {
  Rsyslog collector(scratch_.Path());
  ASSERT_TRUE(collector.Start());
  {
    BackgroundLauncher run("run --frames 1000 --fps 100 --app " + App() + " --ship " + collector.Address() +
                           " --exec \"chatter 30 30000\"");
    collector.WaitFor([](const auto& lines) { return Has(lines, 600); });
    run.Interrupt(SIGKILL);
  }
  ASSERT_EQ(RunLauncher("run --frames 60 --app " + App() + " --ship " + collector.Address()).status, 0);
  // The next run's own first line ("shipping to ...") comes after what the killed run spooled.
  const auto lines = collector.WaitFor([](const auto& lines) {
    // The empty check must come first, since back() on an empty vector is undefined.
    return !lines.empty() && lines.back().find(" OUTPUT [") != std::string::npos &&
           lines.back().find("] shipping to ") != std::string::npos;
  });
  const auto seen = Chatter(lines);
  ASSERT_GE(seen.size(), 600u);
  // Numbers start at 1, so the highest equals the count of distinct ones only without gaps: 1, 2,
  // 4 has highest 4 but count 3.
  EXPECT_EQ(seen.rbegin()->first, static_cast<int>(seen.size())) << "every record the killed run spooled arrived";
  std::map<std::string, int> byId;  // session and sequenceId
  int repeated = 0;
  for (const std::string& line : lines) {
    const auto one = Chatter({line});
    if (one.empty()) continue;
    const std::string session = line.substr(line.find("session=\"") + 9,
                                            line.find('"', line.find("session=\"") + 9) - line.find("session=\"") - 9);
    // The session is part of the key because ids are only compared within one session. at(0)
    // throws, and so fails the test, if a chatter line has no id.
    const std::string key = session + "/" + std::to_string(Sequence({line}).at(0));
    if (++byId[key] > 1) ++repeated;
  }
  int repeatedLines = 0;
  for (const auto& [n, times] : seen) repeatedLines += times - 1;
  EXPECT_EQ(repeated, repeatedLines) << "a record sent again has the id it had";
  EXPECT_LE(repeatedLines, 128) << "no more than the records in flight";
}

// ---- TLS ------------------------------------------------------------------------------------------

/// A test's own authorities and certificates: the collector's for 127.0.0.1, one for another name,
/// one from another authority, and a device's.
class FleetExportTls : public FleetExport {
 protected:
  void SetUp() override {
    FleetExport::SetUp();
    // A skip in the base SetUp returns only from that function, so without this line the
    // certificates would still be made.
    if (IsSkipped()) return;
    good_ = ca_.Issue("collector", "IP:127.0.0.1");
    otherName_ = ca_.Issue("elsewhere", "DNS:logs.example");
    // Same name and address as good_, so that only the issuing authority can be the reason for a
    // refusal.
    foreign_ = otherCa_.Issue("collector", "IP:127.0.0.1");
    device_ = ca_.Issue("device", "DNS:device");
  }
  RsyslogTls Collector(const TestAuthority::Issued& as, bool askForDevice = false) const {
    return {ca_.Ca(), as.cert, as.key, askForDevice};
  }
  // The launcher is told to trust ca_ alone, whichever certificate the collector shows; that makes
  // foreign_ fail.
  std::string Ship(const Rsyslog& collector, const char* scheme) const {
    return std::string(" --ship ") + scheme + collector.Address() + " --ship-ca " + ca_.Ca().string();
  }
  std::string Device() const { return " --ship-cert " + device_.cert.string() + " --ship-key " + device_.key.string(); }

  // Declared before the authorities, which are built from its path: members are initialised in
  // this order and destroyed in reverse.
  TempDir keys_;
  TestAuthority ca_{keys_.Path(), "studio"};
  TestAuthority otherCa_{keys_.Path(), "stranger"};
  TestAuthority::Issued good_, otherName_, foreign_, device_;
};

TEST_F(FleetExportTls, RecordsArriveOverRelpAndTcpWithTheirFields) {
  for (const char* module : {"imrelp", "imtcp"}) {
    SCOPED_TRACE(module);
    const bool relp = std::string(module) == "imrelp";
    if (!relp && !Rsyslog::TcpTlsAvailable())
      GTEST_SKIP() << "rsyslog-openssl is not installed (scripts/lib.sh installs it)";
    // The collector's folder is new for each module, but the app folder is shared. Lines left
    // unacknowledged over RELP would reach the second collector and fail its AllOnce.
    TempDir folder;
    Rsyslog collector(folder.Path(), module, Collector(good_));
    ASSERT_TRUE(collector.Start());
    const auto run = RunLauncher("run --frames 30 --fps 60 --app " + App() +
                                 Ship(collector, relp ? "relp+tls://" : "tcp+tls://") + " --exec \"chatter 1 3\"");
    ASSERT_EQ(run.status, 0) << run.output;
    const auto lines = collector.WaitFor([](const auto& lines) { return Has(lines, 3); });
    EXPECT_TRUE(AllOnce(Chatter(lines), 3)) << testing::PrintToString(lines);
    const std::string device(testing_support::ReadAll(app_.Path() / "Persistent" / "device-id"));
    for (const std::string& line : lines)
      if (!Chatter({line}).empty()) {
        EXPECT_THAT(line, HasSubstr(" " + device + " com.tessera.sample "));
        EXPECT_THAT(line,
                    testing::ContainsRegex(" NORMAL \\[app@32473 version=\"1\\.0\\.0\" device=\"" + device +
                                           "\" session=\"[0-9a-f]+-[0-9]+\"\\]\\[meta sequenceId=\"[0-9]+\"\\] "));
        EXPECT_TRUE(line.starts_with("6 ")) << line;
      }
    EXPECT_THAT(run.output, Not(HasSubstr("fleet export:"))) << "no refusal";
  }
}

// A collector that fails the check is refused, with a warning that says why, and nothing reaches
// it; the records wait in the spool, and the next run delivers each once to a collector that
// passes. Each case differs in one thing from the good collector.
struct Refusal {
  const char* name;
  const char* module;  // imrelp or imtcp
  enum { otherName, otherAuthority, inTheClear, asksForDevice } bad;
  const char* reason;  // what the warning says
};

// gtest finds this by argument type and prints the case's name instead of the struct's bytes.
void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class FleetExportRefusal : public FleetExportTls, public testing::WithParamInterface<Refusal> {};

TEST_P(FleetExportRefusal, IsWarnedAndTheRecordsGoToAGoodCollectorOnce) {
  const Refusal& c = GetParam();
  const bool relp = std::string(c.module) == "imrelp";
  if (!relp && !Rsyslog::TcpTlsAvailable())
    GTEST_SKIP() << "rsyslog-openssl is not installed (scripts/lib.sh installs it)";
  TempDir badFolder;
  // Stays empty for inTheClear, giving a collector without TLS while the launcher still speaks it.
  std::optional<RsyslogTls> badTls;
  if (c.bad == Refusal::otherName) badTls = Collector(otherName_);
  if (c.bad == Refusal::otherAuthority) badTls = Collector(foreign_);
  // The certificate is the good one; the fault is that the first run is given no device
  // certificate to show.
  if (c.bad == Refusal::asksForDevice) badTls = Collector(good_, true);
  Rsyslog bad(badFolder.Path(), c.module, badTls);
  ASSERT_TRUE(bad.Start());
  const char* scheme = relp ? "relp+tls://" : "tcp+tls://";
  const auto first =
      RunLauncher("run --frames 60 --fps 60 --app " + App() + Ship(bad, scheme) + " --exec \"chatter 1 10\"");
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_THAT(first.output, HasSubstr("fleet export: "));
  EXPECT_THAT(first.output, HasSubstr(c.reason)) << first.output;
  EXPECT_THAT(first.output, HasSubstr("the records wait in the spool"));
  // Time for a record wrongly sent to show up before the collector is found empty.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Chatter(bad.Lines()).empty()) << "nothing in the clear, nothing to a collector that failed the check";
  bad.Stop();

  // The good one: the same collector with the device's certificate given, or the proper certificate.
  TempDir goodFolder;
  Rsyslog good(goodFolder.Path(), c.module, Collector(good_, c.bad == Refusal::asksForDevice));
  ASSERT_TRUE(good.Start());
  // Again without --exec: the ten lines can only come from what the refused run spooled.
  const auto second = RunLauncher("run --frames 60 --fps 60 --app " + App() + Ship(good, scheme) +
                                  (c.bad == Refusal::asksForDevice ? Device() : ""));
  EXPECT_EQ(second.status, 0) << second.output;
  const auto lines = good.WaitFor([](const auto& lines) { return Has(lines, 10); });
  EXPECT_TRUE(AllOnce(Chatter(lines), 10)) << testing::PrintToString(lines);
  EXPECT_THAT(testing::PrintToString(lines), HasSubstr(c.reason)) << "the warning itself is delivered too";
  // Position 2 skips the severity digit and the space after it; 33 characters cover the 32 of the
  // device id and one space.
  for (const std::string& line : lines)
    EXPECT_EQ(line.substr(2, 33), lines.front().substr(2, 33)) << "one device id in both runs: " << line;
}

// The reasons are matched as text, largely the TLS library's own wording, so a library that words
// them differently fails these cases. The names become part of the test names, where gtest allows
// no spaces and no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Collectors, FleetExportRefusal,
    testing::Values(Refusal{"CertificateForAnotherName", "imrelp", Refusal::otherName,
                            "was refused: IP address mismatch"},
                    Refusal{"CertificateOfAnotherAuthority", "imtcp", Refusal::otherAuthority,
                            "was refused: unable to get local issuer certificate"},
                    Refusal{"CollectorInTheClear", "imrelp", Refusal::inTheClear, "(wrong version number)"},
                    Refusal{"DeviceCertificateAskedOverRelp", "imrelp", Refusal::asksForDevice, "certificate required"},
                    Refusal{"DeviceCertificateAskedOverTcp", "imtcp", Refusal::asksForDevice, "certificate required"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
