// Threaded: the host run from a thread while the test reads its FIFO
// What `-o` does to the file system: a link is followed, a device or FIFO is written to in place,
// a replaced file keeps its permission bits, and a write that is killed or stopped by a limit
// leaves the previous file whole with nothing beside it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <thread>

#include "EngineFixture.h"
#include "LauncherProcess.h"
#include "Main/ModuleResource.h"
#include "Streams.h"

using testing::HasSubstr;
using testing_support::ReadAll;
using testing_support::RunLauncher;
using testing_support::TempDir;

namespace {

void WriteAll(const std::filesystem::path& file, const std::string& content) {
  std::ofstream(file, std::ios::binary) << content;
}

mode_t ModeOf(const std::filesystem::path& file) {
  struct stat status {};
  ::lstat(file.c_str(), &status);
  return status.st_mode;
}

std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

/// `plain` sealed under the password "p" as `sealed`.
void Seal(const std::filesystem::path& plain, const std::filesystem::path& sealed) {
  ASSERT_EQ(RunLauncher("seal " + plain.string() + " -o " + sealed.string() + " --password p").status, 0);
}

TEST(OutputFile, ALinkIsFollowedAndTheFileItNamesReplaced) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", "the content");
  WriteAll(dir.Path() / "real", "old");
  std::filesystem::create_directories(dir.Path() / "sub");
  std::filesystem::create_symlink("../real", dir.Path() / "sub" / "link");  // relative to the link's folder
  std::filesystem::create_symlink("sub/link", dir.Path() / "chain");
  std::filesystem::create_symlink("made-by-writing", dir.Path() / "dangling");

  for (const char* out : {"sub/link", "chain", "dangling"}) {
    const auto result =
        RunLauncher("seal " + (dir.Path() / "plain").string() + " -o " + (dir.Path() / out).string() + " --password p");
    ASSERT_EQ(result.status, 0) << out << ": " << result.output;
    EXPECT_TRUE(S_ISLNK(ModeOf(dir.Path() / out))) << out << " is still a link";
  }
  EXPECT_EQ(RunLauncher("open " + (dir.Path() / "real").string() + " --password p").output, "the content");
  EXPECT_EQ(RunLauncher("open " + (dir.Path() / "made-by-writing").string() + " --password p").output, "the content");
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"plain", "real", "sub", "chain", "dangling", "made-by-writing"}));
}

TEST(OutputFile, AFifoIsWrittenToAndStaysAFifo) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", std::string(300000, 'f'));
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  const auto fifo = dir.Path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The read end is open before the launcher starts, so a launcher that replaced the FIFO instead
  // of writing to it shows as missing content rather than as a reader waiting for ever.
  const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(readEnd, 0);
  ::fcntl(readEnd, F_SETFL, 0);
  std::atomic<bool> done{false};
  testing_support::LauncherResult result{};
  std::thread launcher([&] {
    result = RunLauncher("open " + (dir.Path() / "sealed").string() + " -o " + fifo.string() + " --password p");
    done = true;
  });
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
    if (n > 0)
      received.append(buffer, static_cast<std::size_t>(n));
    else if (done)
      break;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer yet, or between writes
  }
  launcher.join();
  ::close(readEnd);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(received, std::string(300000, 'f'));
  EXPECT_TRUE(S_ISFIFO(ModeOf(fifo)));
}

TEST(OutputFile, ACharacterDeviceIsWrittenToAndNeverReplaced) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", "x");
  const auto null = dir.Path() / "null", full = dir.Path() / "full";
  if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
      ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
    GTEST_SKIP() << "making device nodes is not permitted here: " << std::strerror(errno);
  }
  const std::string seal = "seal " + (dir.Path() / "plain").string() + " --password p -o ";
  EXPECT_EQ(RunLauncher(seal + null.string()).status, 0);
  const auto failed = RunLauncher(seal + full.string());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, "launcher seal: cannot write " + full.string() + ": No space left on device\n");
  for (const auto& node : {null, full}) EXPECT_TRUE(S_ISCHR(ModeOf(node))) << node;
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"plain", "null", "full"}));
}

/// What `body` writes to standard output, which is a file meanwhile.
std::string StandardOutputOf(const std::function<void()>& body) {
  TempDir dir;
  const auto file = dir.Path() / "out";
  std::cout.flush();
  const int saved = ::dup(STDOUT_FILENO);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  ::close(fd);
  body();
  std::cout.flush();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  return ReadAll(file);
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Without -o: staged output appears whole on Commit or not at all, and keeps no descriptor once
// done; the host's standard output buffer passes on writes larger than itself intact.
TEST(OutputFile, StagedStandardOutputAppearsWholeOnCommitOrNotAtAll) {
  const std::size_t descriptors = OpenDescriptors();
  EXPECT_EQ(StandardOutputOf([] {
              launcher::Output out(std::nullopt, 0600, true);
              out.Write(Bytes("a"));
              out.Write(Bytes("bc"));
              std::cout << "before ";  // not staged: shown first
              out.Commit();
            }),
            "before abc");
  EXPECT_EQ(StandardOutputOf([] {
              launcher::Output out(std::nullopt, 0600, true);
              out.Write(Bytes("never shown"));
            }),
            "");
  EXPECT_EQ(OpenDescriptors(), descriptors);

  std::string large(200000, ' ');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  launcher::StandardOutputBuffer buffer;
  EXPECT_EQ(StandardOutputOf([&] {
              std::ostream out(&buffer);
              out << "x" << large;
              out.flush();
            }),
            "x" + large);
  EXPECT_EQ(buffer.Error(), 0);
}

TEST(OutputFile, AReplacedFileKeepsItsPermissionBitsAndOpenedFilesAreTheOwnersAlone) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", "secret");
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  const std::string seal = "seal " + (dir.Path() / "plain").string() + " --password p -o ";
  const std::string open = "open " + (dir.Path() / "sealed").string() + " --password p -o ";
  struct Case {
    std::string command;
    const char* file;
    std::optional<mode_t> before;  // none: the file does not exist yet
    mode_t after;
  };
  const Case cases[] = {
      {seal, "sealed-640", 0640, 0640},         {seal, "sealed-604", 0604, 0604},
      {open, "opened-644", 0644, 0644},         {open, "opened-new", std::nullopt, 0600},
      {seal, "sealed-new", std::nullopt, 0644},
  };
  for (const Case& c : cases) {
    const auto file = dir.Path() / c.file;
    if (c.before) {
      WriteAll(file, "before");
      std::filesystem::permissions(file, static_cast<std::filesystem::perms>(*c.before));
    }
    // Under a umask of its own, so that a new file's bits do not depend on the test's.
    const auto result = RunLauncher(c.command + file.string(), "", "umask 022;");
    EXPECT_EQ(result.status, 0) << c.file << ": " << result.output;
    EXPECT_EQ(ModeOf(file) & 07777, c.after) << c.file;
  }
  EXPECT_EQ(ReadAll(dir.Path() / "opened-new"), "secret");
}

/// Starts `launcher ARGUMENTS...` as a child, returning its process id. With `traced` it stops
/// before it starts, for the caller to trace.
pid_t Start(const std::vector<std::string>& arguments, bool traced = false) {
  // The launcher's command may be an emulator and the program (a cross build): split at spaces.
  std::vector<std::string> copies = testing_support::Words(TESSERA_LAUNCHER);
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    const rlimit noCore{0, 0};  // the signals that dump core leave no core file in the test's folder
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (traced && (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

TEST(OutputFile, AKilledWriteLeavesThePreviousFileWholeAndNothingBesideIt) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", std::string(8 << 20, 'k'));
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  const std::string envelope = ReadAll(dir.Path() / "sealed");
  // SIGXFSZ is not among them: the host ignores it, so that a file-size limit is an error it reports.
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE}) {
    TempDir work;
    const auto fifo = work.Path() / "envelope", out = work.Path() / "out";
    WriteAll(out, "the previous file");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = Start({"open", fifo.string(), "-o", out.string(), "--password", "p"});
    ASSERT_GT(child, 0);
    {
      // Half the envelope, then the launcher is stopped in the middle of its output.
      std::ofstream feed(fifo, std::ios::binary);
      feed.write(envelope.data(), static_cast<std::streamsize>(envelope.size() / 2));
      feed.flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(child, signal);
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "signal " << signal;
    }
    EXPECT_EQ(ReadAll(out), "the previous file") << "signal " << signal;
    EXPECT_EQ(Names(work.Path()), (std::set<std::string>{"envelope", "out"})) << "signal " << signal;
  }
}

// A file-size limit (ulimit -f) stops a write with an error, not a silent death: one line naming
// the file and the reason, status 1, the old file whole and nothing beside it.
TEST(OutputFile, AWriteOverAFileSizeLimitFailsInOneLineAndLeavesNothing) {
  TempDir dir;
  WriteAll(dir.Path() / "plain", std::string(1 << 20, 'l'));
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  const std::string module = std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so";
  const auto work = dir.Path() / "work";
  const std::string resource = (work / (Main::ModuleResource::EntryModuleName() + ".bytes")).string();
  struct Case {
    std::string command;
    std::optional<std::string> previous;  // the file before, when there is one
    std::string file;
  };
  const std::string out = (work / "out").string();
  const std::vector<Case> cases{
      {"seal " + (dir.Path() / "plain").string() + " --password p -o " + out, std::nullopt, out},
      {"seal " + (dir.Path() / "plain").string() + " --password p -o " + out, "the previous file", out},
      {"open " + (dir.Path() / "sealed").string() + " --password p -o " + out, "the previous file", out},
      {"pack --module " + module + " --out " + work.string(), "the previous resource", resource},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    if (c.previous) WriteAll(c.file, *c.previous);
    const auto before = Names(work);
    // 8 blocks: 4 or 8 KiB as the shell counts them, either way far less than what is written.
    const auto result = RunLauncher(c.command, "", "ulimit -f 8;");
    EXPECT_EQ(result.status, 1) << c.command << "\n" << result.output;
    EXPECT_THAT(result.output, testing::EndsWith("cannot write " + c.file + ": File too large\n")) << c.command;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    EXPECT_EQ(Names(work), before) << c.command;
    EXPECT_EQ(ReadAll(c.file), c.previous.value_or("")) << c.command;
  }
}

/// Runs the traced child until it is about to rename a file; false when it ends first.
bool RunToRename(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int pass = 0;  // a signal the child was stopped for, passed on
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, pass) != 0 || ::waitpid(child, &status, 0) != child) return false;
    if (!WIFSTOPPED(status)) return false;
    pass = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      if (WSTOPSIG(status) != SIGTRAP) pass = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return false;
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const auto number = static_cast<long>(info.entry.nr);
#ifdef SYS_rename
    if (number == SYS_rename) return true;
#endif
    if (number == SYS_renameat || number == SYS_renameat2) return true;
  }
}

// The one moment no catchable signal can reach: the new content has a name beside the target and
// is about to be renamed over it. The child is traced to that rename and killed there. What it
// leaves is readable by no more than the new file may be (plain text: the owner alone), the old
// file is whole, and the next run of the same command removes the leftover.
TEST(OutputFile, AKillBetweenNamingAndRenamingLeavesNothingOthersCanReadAndTheNextRunClearsIt) {
  if (TESSERA_UNDER_EMULATOR) GTEST_SKIP() << "an emulated program's system calls cannot be traced";
  TempDir dir;
  WriteAll(dir.Path() / "plain", "the secret");
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  struct Case {
    std::vector<std::string> command;
    mode_t previousMode;
    mode_t leftoverMode;
  };
  const auto out = dir.Path() / "work" / "out";
  const std::vector<Case> cases{
      {{"open", (dir.Path() / "sealed").string(), "-o", out.string(), "--password", "p"}, 0644, 0600},
      {{"seal", (dir.Path() / "plain").string(), "-o", out.string(), "--password", "p"}, 0640, 0640},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(out.parent_path());
    std::filesystem::create_directories(out.parent_path());
    WriteAll(out, "the previous file");
    std::filesystem::permissions(out, static_cast<std::filesystem::perms>(c.previousMode));
    const pid_t child = Start(c.command, true);
    ASSERT_GT(child, 0);
    const bool atRename = RunToRename(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!atRename && errno == EPERM) GTEST_SKIP() << "tracing is not permitted here";
    ASSERT_TRUE(atRename) << c.command[0] << " ended before renaming";

    EXPECT_EQ(ReadAll(out), "the previous file") << c.command[0];
    const auto leftover = out.parent_path() / ".out.tmp";
    EXPECT_EQ(Names(out.parent_path()), (std::set<std::string>{"out", ".out.tmp"})) << c.command[0];
    EXPECT_EQ(ModeOf(leftover) & 07777, c.leftoverMode) << c.command[0];

    std::string line;
    for (const auto& word : c.command) line += (line.empty() ? "" : " ") + word;
    ASSERT_EQ(RunLauncher(line).status, 0) << line;
    EXPECT_EQ(Names(out.parent_path()), std::set<std::string>{"out"}) << c.command[0] << ": the leftover is gone";
    EXPECT_EQ(ModeOf(out) & 07777, c.previousMode) << c.command[0] << ": the file keeps its bits";
  }
  EXPECT_EQ(ReadAll(out).size(), ReadAll(dir.Path() / "sealed").size()) << "sealed again in place";
}

}  // namespace
