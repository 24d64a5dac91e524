// Threaded: an exception escaping a thread in a child process; crashing children
// Crash reports from the handler in a child process to the next boot's reading, and whatever a
// reports' folder may hold.
#include "Main/CrashReports.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <link.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "EngineFixture.h"
#include "Main/CrashHandler.h"
#include "engine/Files.h"
#include "runtime/ModuleSymbols.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::TempDir;

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // AddressSanitizer's own handler, chained to, ends the process with 1
#else
constexpr bool kSanitized = false;
#endif

int* volatile nowhere = nullptr;
// The undefined-behaviour checker would stop at the null store first: this one must fault.
[[gnu::noinline, gnu::no_sanitize("undefined")]] void WriteThroughNull() { *static_cast<volatile int*>(nowhere) = 1; }
[[gnu::noinline]] void ThrowToNobody() { throw std::runtime_error("caught by nobody"); }

struct ChildCase {
  const char* name;
  const char* how;       // null, abort or terminate
  rlim_t fileLimit;      // bytes a file may grow to; 0: no limit
  bool previousHandler;  // a handler installed before, which ends the process with 42
  int signal;            // what the child dies of, or 0 when it exits 42
  const char* summary;   // what the summary says
  const char* frame;     // a frame of this program it names
  bool complete;         // whether the report reached its end
};
void PrintTo(const ChildCase& c, std::ostream* out) { *out << c.name; }

class CrashHandlerChild : public testing::TestWithParam<ChildCase> {};

/// Runs the crash in a child, which installs the handler on `folder` first; its wait status.
int CrashInChild(const ChildCase& c, const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (c.previousHandler) {
      struct sigaction before {};
      before.sa_handler = [](int) { ::_exit(42); };
      ::sigaction(SIGSEGV, &before, nullptr);
    }
    Main::Crash::InstallHandler(folder, "the tests' build");
    for (int i = 0; i < 40; ++i) Main::Crash::KeepConsoleLine("console line " + std::to_string(i));
    if (c.fileLimit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails as on a full disk
      const rlimit limit{c.fileLimit, c.fileLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string how = c.how;
    if (how == "null") WriteThroughNull();
    if (how == "abort") std::abort();
    if (how == "terminate") std::thread(&ThrowToNobody).join();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST_P(CrashHandlerChild, WritesTheReportThenDiesAsItWouldHave) {
  const ChildCase& c = GetParam();
  TempDir dir;
  const int status = CrashInChild(c, dir.Path());
  if (c.signal == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
  } else if (!kSanitized || c.signal != SIGSEGV) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
  }

  const std::vector<Main::Crash::Report> taken = Main::Crash::TakeNewReports(dir.Path());
  ASSERT_EQ(taken.size(), 1u);
  const Main::Crash::Report& report = taken[0];
  EXPECT_THAT(report.summary, HasSubstr(c.summary));
  EXPECT_EQ(report.complete, c.complete);
  EXPECT_EQ(report.summary.ends_with("(the report was cut short)"), !c.complete) << report.summary;
  if (c.complete) {
    EXPECT_EQ(report.build, "the tests' build");
    EXPECT_EQ(report.signalNumber, c.signal != 0 ? c.signal : SIGSEGV);
    EXPECT_GT(report.thread, 0);
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(now - report.time, 60) << "stamped with the time of the crash";
    // Named by that time, so that names sort as the crashes happened.
    const std::string name = report.file.filename().string();
    EXPECT_LE(std::abs(std::stoll(name.substr(6, 12)) - report.time), 1) << name;
    if (std::string(c.how) == "null") {
      EXPECT_EQ(report.address, 0u);
      EXPECT_EQ(report.code, SEGV_MAPERR);
    }
    EXPECT_EQ(report.lines.size(), 32u) << "the ring's last lines";
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(), "console line 39");
    EXPECT_EQ(report.lines.front(), "console line " + std::to_string(40 - report.lines.size()));
    EXPECT_THAT(testing::PrintToString(report.stack), HasSubstr(c.frame));
  }
  EXPECT_TRUE(fs::exists(report.file)) << "kept until delivered";
  EXPECT_EQ(report.file.extension(), ".report");
  EXPECT_TRUE(Main::Crash::TakeNewReports(dir.Path()).empty()) << "taken once";
  const auto listed = Main::Crash::ListReports(dir.Path());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].summary, report.summary);
  EXPECT_EQ(listed[0].stack, report.stack);
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashHandlerChild,
    testing::Values(ChildCase{"null", "null", 0, false, SIGSEGV, "SIGSEGV in ", "WriteThroughNull", true},
                    ChildCase{"abort", "abort", 0, false, SIGABRT, "SIGABRT in ", "abort", true},
                    ChildCase{"terminate", "terminate", 0, false, SIGABRT,
                              "an uncaught std::runtime_error (\"caught by nobody\") in ", "ThrowToNobody", true},
                    ChildCase{"chained", "null", 0, true, 0, "SIGSEGV in ", "WriteThroughNull", true},
                    ChildCase{"fullDisk", "null", 300, false, SIGSEGV, "SIGSEGV", "", false}),
    [](const testing::TestParamInfo<ChildCase>& info) { return std::string(info.param.name); });

void WriteFile(const fs::path& file, std::string_view text) { std::ofstream(file, std::ios::binary) << text; }

struct DamagedCase {
  const char* name;
  std::string text;
  const char* summary;
};
void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

class DamagedReport : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedReport, IsReadAsFarAsItGoesAndKept) {
  TempDir dir;
  WriteFile(dir.Path() / "crash-000000000001-1.crash", GetParam().text);
  const auto taken = Main::Crash::TakeNewReports(dir.Path());
  ASSERT_EQ(taken.size(), 1u);
  const auto listed = Main::Crash::ListReports(dir.Path());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].summary, taken[0].summary);
  EXPECT_THAT(Main::Crash::Describe(listed[0]), HasSubstr(GetParam().summary));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedReport,
    testing::Values(
        DamagedCase{"empty", "", "crash-000000000001-1.report: the previous run crashed, but its report is damaged"},
        DamagedCase{"binary",
                    std::string("\x7f"
                                "ELF\0\xff\xfe\n\n\0",
                                10),
                    "its report is damaged"},
        DamagedCase{"cutShort", "tessera crash report 1\nsignal SIGSEGV 11\npc 0x1",
                    "SIGSEGV in 0x1 (the report was cut short)"},
        DamagedCase{"badFields",
                    "tessera crash report 1\nsignal SIGBUS x\ncode\naddress 0xzz\nframe 0x\nframe 12\nmodule 0x1 0x2\n"
                    "object 0x0 0x10000000000000000 - /lib\nmodule 0x10 0x20 0x10 - M\nframe 0x18\nend\n",
                    "SIGBUS in M+0x8 (no copy of build - is kept)"},
        DamagedCase{"longLine", "tessera crash report 1\nsignal SIGILL 4\nline " + std::string(3 << 20, 'x'),
                    "SIGILL (the report was cut short)"}),
    [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// Reports name a loaded object by the build id its mapping carries, a module copy by the one its
// file carries: the two must agree for the same image.
TEST(CrashReports, TheBuildIdOfAnImageIsTheOneItsMappingCarries) {
  struct Found {
    std::string path, mapped;
  } found;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<Found*>(data);
        if (info->dlpi_name != nullptr &&
            std::string_view(info->dlpi_name).find("liblauncher_shell") != std::string_view::npos) {
          found.path = info->dlpi_name;
          found.mapped = Main::Crash::LoadedBuildId(*info);
        }
        return 0;
      },
      &found);
  ASSERT_FALSE(found.path.empty());
  const auto bytes = engine::ReadWholeFile(found.path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(found.mapped.size(), 40u) << "a 20-byte id, in hex";
  EXPECT_EQ(runtime::BuildId(*bytes), found.mapped);
  EXPECT_EQ(runtime::BuildId(std::span(*bytes).first(64)), "") << "cut before its notes";
}

TEST(CrashReports, FilesLeftOpenByDeadRunsAreTakenAndThoseOfLiveRunsLeftAlone) {
  TempDir dir;
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const pid_t deadToo = ::fork();
  if (deadToo == 0) ::_exit(0);
  ::waitpid(deadToo, nullptr, 0);
  WriteFile(dir.Path() / ("run-" + std::to_string(dead) + ".open"), "tessera crash report 1\nsignal SIGSEGV 11\n");
  WriteFile(dir.Path() / ("run-" + std::to_string(deadToo) + ".open"), "");
  const fs::path live = dir.Path() / ("run-" + std::to_string(::getppid()) + ".open");
  const fs::path own = dir.Path() / ("run-" + std::to_string(::getpid()) + ".open");
  WriteFile(live, "tessera crash report 1\n");
  WriteFile(own, "");

  const auto taken = Main::Crash::TakeNewReports(dir.Path());
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_THAT(taken[0].summary, HasSubstr("SIGSEGV (the report was cut short)"));
  EXPECT_THAT(taken[0].file.filename().string(), testing::EndsWith("-" + std::to_string(dead) + ".report"));
  EXPECT_FALSE(fs::exists(dir.Path() / ("run-" + std::to_string(deadToo) + ".open")));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(own));
}

TEST(CrashReports, KeepTheNewestUpToTheBoundAndForgetWhatWasDelivered) {
  TempDir dir;
  const std::size_t made = Main::Crash::kMaxKeptReports + 4;
  for (std::size_t i = 1; i <= made; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "crash-%012zu-1.crash", i);
    WriteFile(dir.Path() / name, "tessera crash report 1\nsignal SIGFPE 8\ntime " + std::to_string(i) + "\nend\n");
  }
  EXPECT_EQ(Main::Crash::TakeNewReports(dir.Path()).size(), made);
  auto kept = Main::Crash::ListReports(dir.Path());
  ASSERT_EQ(kept.size(), Main::Crash::kMaxKeptReports);
  EXPECT_EQ(kept.front().time, static_cast<long long>(made - Main::Crash::kMaxKeptReports + 1));
  EXPECT_EQ(kept.back().time, static_cast<long long>(made));

  Main::Crash::ForgetReport(kept.front());
  EXPECT_EQ(Main::Crash::ListReports(dir.Path()).size(), Main::Crash::kMaxKeptReports - 1);
}

}  // namespace
