// Threaded: an exception escaping a thread in a child process; crashing children
// Crash reports from the handler in a child process to the next boot's reading, and whatever a
// reports' folder may hold.
#include "Main/CrashReports.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

#include "EngineFixture.h"
#include "Main/CrashHandler.h"
#include "engine/Errors.h"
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
#if defined(__x86_64__)
constexpr bool kCanSmashTheStack = true;
// A fault with the stack pointer gone wild: the unwinder faults in turn when it reads the frames.
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void FaultWithTheStackSmashed() {
  asm volatile("mov $0x10, %%rsp\n\tmovl $1, 0" ::: "memory");
}
#else
constexpr bool kCanSmashTheStack = false;
void FaultWithTheStackSmashed() {}
#endif

struct ChildCase {
  const char* name;
  const char* how;   // null, abort or terminate
  rlim_t fileLimit;  // bytes a file may grow to; 0: no limit
  bool
      previousHandler;  // a handler installed before (of SIGSEGV and of std::terminate), which ends the process with 42
  int signal;           // what the child dies of, or 0 when it exits 42
  const char* summary;  // what the summary says
  const char* frame;    // a frame of this program it names
  bool complete;        // whether the report reached its end
  std::size_t modules = 0;  // modules loaded from bytes before the crash
};
void PrintTo(const ChildCase& c, std::ostream* out) { *out << c.name; }

class CrashHandlerChild : public testing::TestWithParam<ChildCase> {};

/// A console line longer than the report keeps of one.
std::string ConsoleLine(int i) { return "console line " + std::to_string(i) + " " + std::string(300, '.'); }
constexpr std::size_t kKeptLineBytes = 240;
constexpr std::size_t kKeptModules = 64;

/// Runs the crash in a child, which installs the handler on `folder` first; its wait status.
// Kept a frame of its own in every build type, so the report's second frame is the same in all.
[[gnu::noinline]] int CrashInChild(const ChildCase& c, const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(30);  // a handler that never ends fails the test instead of holding it
    if (c.previousHandler) {
      struct sigaction before {};
      before.sa_handler = [](int) { ::_exit(42); };
      ::sigaction(SIGSEGV, &before, nullptr);
      std::set_terminate([] { ::_exit(42); });
    }
    Main::Crash::InstallHandler(folder, "the tests' build");
    for (std::size_t i = 0; i < c.modules; ++i) {
      const std::uintptr_t at = 0x1000 + i * 0x100;  // nothing of this process is mapped there
      char id[48];                                   // 20 bytes in hex, as a linker writes it
      std::snprintf(id, sizeof id, "%040zx", i);
      Main::Crash::AddLoadedModule("Module" + std::to_string(i), id, at, at, at + 0x80);
    }
    for (int i = 0; i < 40; ++i) Main::Crash::KeepConsoleLine(ConsoleLine(i));
    if (c.fileLimit != 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails as on a full disk
      const rlimit limit{c.fileLimit, c.fileLimit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const std::string how = c.how;
    if (how == "null") WriteThroughNull();
    if (how == "abort") std::abort();
    if (how == "terminate") std::thread(&ThrowToNobody).join();
    if (how == "smash") FaultWithTheStackSmashed();
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

TEST_P(CrashHandlerChild, WritesTheReportThenDiesAsItWouldHave) {
  const ChildCase& c = GetParam();
  if (std::string(c.how) == "smash" && !kCanSmashTheStack) GTEST_SKIP() << "the stack is smashed by x86-64 code";
  // The sanitizer's own handler takes the fault first, on a stack of its own, and unwinds from there.
  if (std::string(c.how) == "smash" && kSanitized) GTEST_SKIP() << "a sanitizer handles the fault before the report";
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
    EXPECT_EQ(report.signalNumber, c.signal != 0 ? c.signal : std::string(c.how) == "terminate" ? SIGABRT : SIGSEGV);
    EXPECT_GT(report.thread, 0);
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_LE(now - report.time, 60) << "stamped with the time of the crash";
    // Named by that time, so that names sort as the crashes happened.
    const std::string name = report.file.filename().string();
    EXPECT_THAT(name, testing::MatchesRegex("crash-[0-9]{12}-[0-9]+\\.report"));
    EXPECT_LE(std::abs(std::stoll(name.substr(6, 12)) - report.time), 1) << name;
    struct stat facts {};
    ASSERT_EQ(::stat(report.file.c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 07777, 0600U) << "console lines are the owner's alone";
    if (std::string(c.how) == "null") {
      EXPECT_EQ(report.address, 0u);
      EXPECT_EQ(report.code, SEGV_MAPERR);
    }
    EXPECT_EQ(report.lines.size(), 32u) << "the ring's last lines";
    ASSERT_FALSE(report.lines.empty());
    EXPECT_EQ(report.lines.back(), ConsoleLine(39).substr(0, kKeptLineBytes));
    EXPECT_EQ(report.lines.front(), ConsoleLine(static_cast<int>(40 - report.lines.size())).substr(0, kKeptLineBytes));
    EXPECT_EQ(report.modules.size(), std::min(c.modules, kKeptModules));
    if (c.modules != 0) {
      EXPECT_EQ(report.modules.back().name, "Module" + std::to_string(kKeptModules - 1));
      EXPECT_EQ(report.modules.back().buildId, std::string(38, '0') + "3f");
    }
    EXPECT_THAT(testing::PrintToString(report.stack), HasSubstr(c.frame));
    if (std::string(c.how) == "null") {
      // The interrupted frame, then its caller: nothing of the handler's own or of the signal's return.
      ASSERT_GE(report.stack.size(), 2u);
      EXPECT_THAT(report.stack[1], HasSubstr("CrashInChild")) << report.stack[1];
    }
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
                    ChildCase{"chainedTerminate", "terminate", 0, true, 0,
                              "an uncaught std::runtime_error (\"caught by nobody\") in ", "ThrowToNobody", true},
                    ChildCase{"manyModules", "null", 0, false, SIGSEGV, "SIGSEGV in ", "WriteThroughNull", true, 70},
                    ChildCase{"fullDisk", "null", 300, false, SIGSEGV, "SIGSEGV", "", false},
                    // What was known before the unwinding is on disk when the unwinder faults.
                    ChildCase{"smashedStack", "smash", 0, false, SIGSEGV, "SIGSEGV (the report was cut short)", "",
                              false}),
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

// The handler's paths are made before any crash, in buffers of a path's size: a folder whose
// report file's path would not fit is refused by that reason.
TEST(CrashReports, AFolderWhosePathsDoNotFitIsRefusedByThatReason) {
  TempDir dir;
  fs::path folder = dir.Path();
  while (folder.native().size() + 201 < PATH_MAX - 8) folder /= std::string(200, 'f');
  folder /= std::string(PATH_MAX - 8 - folder.native().size() - 1, 'g');
  ASSERT_LT(folder.native().size(), std::size_t{PATH_MAX});
  try {
    Main::Crash::InstallHandler(folder, "the tests' build");
    ADD_FAILURE() << "installed on a folder whose report file's path is too long";
  } catch (const engine::Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("the crash reports' folder's path is too long"));
  }
}

// A copy of a module's image is kept while a report names its build, whatever their number; of
// the others, the four written last stay for the next crash.
TEST(CrashReports, ModuleCopiesStayWhileAReportNamesThemAndTheNewestOthersBeside) {
  TempDir dir;
  const fs::path modules = dir.Path() / "modules";
  fs::create_directories(modules);
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::set<std::string> expected;
  for (int i = 1; i <= 6; ++i) {
    const std::string named = "named" + std::to_string(i), other = "other" + std::to_string(i);
    WriteFile(dir.Path() / ("crash-00000000000" + std::to_string(i) + "-1.crash"),
              "tessera crash report 1\nsignal SIGSEGV 11\nmodule 0x10 0x20 0x10 " + named + " M\nend\n");
    WriteFile(modules / (named + ".so"), "an image");
    WriteFile(modules / (other + ".so"), "an image");
    fs::last_write_time(modules / (other + ".so"), then + std::chrono::minutes(i));
    expected.insert(named + ".so");
    if (i > 2) expected.insert(other + ".so");
  }
  EXPECT_EQ(Main::Crash::TakeNewReports(dir.Path()).size(), 6U);
  std::set<std::string> kept;
  for (const auto& entry : fs::directory_iterator(modules)) kept.insert(entry.path().filename().string());
  EXPECT_EQ(kept, expected);
}

// A module copy that is no image (damaged, empty, or a folder in its place) names the module's
// frames by their offset, and what was mapped to look at it is let go each time.
TEST(CrashReports, AModuleCopyThatIsNoImageNamesItsFramesByOffsetAndIsLetGo) {
  TempDir dir;
  fs::create_directories(dir.Path() / "modules" / "folder.so");
  WriteFile(dir.Path() / "modules" / "damaged.so", "not an image");
  WriteFile(dir.Path() / "modules" / "empty.so", "");
  const std::string text =
      "tessera crash report 1\nsignal SIGSEGV 11\nframe 0x18\nframe 0x118\nframe 0x218\n"
      "module 0x10 0x20 0x10 folder F\nmodule 0x110 0x120 0x110 damaged D\nmodule 0x210 0x220 0x210 empty E\nend\n";
  const auto mappings = [] {
    std::ifstream maps("/proc/self/maps");
    return std::count(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>(), '\n');
  };
  const auto before = mappings();
  for (int i = 0; i < 200; ++i) {
    Main::Crash::Report report = Main::Crash::ParseReport(text);
    Main::Crash::Resolve(report, dir.Path());
    ASSERT_EQ(report.stack, (std::vector<std::string>{"F+0x8 (no copy of build folder is kept)",
                                                      "D+0x8 (no copy of build damaged is kept)",
                                                      "E+0x8 (no copy of build empty is kept)"}));
  }
  EXPECT_LT(mappings() - before, 100) << "a mapping kept for every look";
}

}  // namespace
