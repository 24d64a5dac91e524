// A module that crashes on purpose under the real host, and the report read at the next boot.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "engine/Files.h"
#include "runtime/ModuleSymbols.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

struct CrashCase {
  const char* how;
  const char* what;    // how the summary names the crash
  const char* where;   // the module's frame it names
  const char* caller;  // a frame further out, named too
};
void PrintTo(const CrashCase& crash, std::ostream* out) { *out << crash.how; }

class CrashReport : public testing::TestWithParam<CrashCase> {};

TEST_P(CrashReport, TheNextBootNamesTheModulesFrameAndCrashesPrintsTheReport) {
  const CrashCase& crash = GetParam();
  TempDir app;
  const std::string folder = app.Path().string();
  ASSERT_EQ(
      RunLauncher("pack --module " + std::string(TESSERA_MODULE_DIR) + "/RtCrash.so --out " + folder + "/Resources")
          .status,
      0);

  const auto crashed = RunLauncher("run --frames 4 --fps 240 --app " + folder + " --exec \"crash " + crash.how + "\"");
  ASSERT_NE(crashed.status, 0) << crashed.output;

  const auto next = RunLauncher("run --frames 3 --fps 240 --app " + folder);
  EXPECT_EQ(next.status, 0) << next.output;
  const std::string summary = std::string("[error] the previous run crashed: ") + crash.what + " in ";
  ASSERT_THAT(next.output, HasSubstr(summary)) << next.output;
  const std::string line = next.output.substr(next.output.find(summary));
  EXPECT_THAT(line.substr(0, line.find('\n')), HasSubstr(crash.where));
  EXPECT_THAT(line.substr(0, line.find('\n')), HasSubstr("in module RtCrash"));

  // Told once: the boot after that has nothing new to say, and the report is kept.
  const auto third = RunLauncher("run --frames 2 --fps 240 --app " + folder);
  EXPECT_THAT(third.output, Not(HasSubstr("the previous run crashed")));

  const auto listed = RunLauncher("crashes " + folder);
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_THAT(listed.output, testing::StartsWith("crash-"));
  EXPECT_THAT(listed.output, HasSubstr(std::string(": the previous run crashed: ") + crash.what));
  EXPECT_THAT(listed.output, HasSubstr("  stack:\n"));
  EXPECT_THAT(listed.output, HasSubstr(crash.caller));
  EXPECT_THAT(listed.output, HasSubstr("    RtCrash at 0x"));
  // The module is named by the build id its linker gave it (a CRC of its bytes only without one).
  const auto image = engine::ReadWholeFile(std::string(TESSERA_MODULE_DIR) + "/RtCrash.so");
  ASSERT_TRUE(image);
  const std::string id = runtime::BuildId(*image);
  if (!id.empty()) {
    EXPECT_THAT(listed.output, HasSubstr(", build " + id + "\n"));
  }
  EXPECT_THAT(listed.output, HasSubstr(std::string("about to crash: ") + crash.how));
  EXPECT_THAT(listed.output, HasSubstr("  build:   "));

  // What a report keeps (console lines, the module's code) is the owner's alone.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app.Path() / "Persistent" / "Crashes")) {
    if (!entry.is_regular_file()) continue;
    struct stat facts {};
    ASSERT_EQ(::stat(entry.path().c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600U) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashReport,
                         testing::Values(CrashCase{"null", "SIGSEGV", "Crasher::WriteThrough(int*)", "Crasher::Crash("},
                                         CrashCase{"abort", "SIGABRT", "Crasher::GiveUp(int)", "Crasher::Crash("},
                                         CrashCase{"thread", "an uncaught std::runtime_error (\"nobody catches this\")",
                                                   // the C library's thread start, named only by its
                                                   // debug package, which stack texts do not read
                                                   "Crasher::ThrowOnThread()", "libc.so.6+0x"}),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.how); });

TEST(CrashReports, AnAppWithoutReportsSaysSoAndAFolderThatIsNoAppIsRefused) {
  TempDir app;
  std::filesystem::create_directories(app.Path() / "Persistent");
  const auto none = RunLauncher("crashes " + app.Path().string());
  EXPECT_EQ(none.status, 0);
  EXPECT_THAT(none.output, HasSubstr("no crash reports in "));
  const auto wrong = RunLauncher("crashes " + (app.Path() / "Persistent").string());
  EXPECT_EQ(wrong.status, 1);
  EXPECT_THAT(wrong.output, HasSubstr("is not an app folder"));
}

}  // namespace
