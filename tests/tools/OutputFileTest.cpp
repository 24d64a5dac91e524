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
#include "SystemCalls.h"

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

/// Opens the kernel refuses a child, as a file system or a full disk would.
struct Refusal {
  int flags;  // an open whose flags hold all of these fails
  int error;
};
const Refusal kNoUnnamedFiles{O_TMPFILE, EOPNOTSUPP};  // as on a file system without them
const Refusal kNoNewFiles{O_CREAT | O_EXCL, ENOSPC};   // as on a full disk

/// Starts `launcher ARGUMENTS...` as a child, returning its process id. With `traced` it stops
/// before it starts, for the caller to trace.
pid_t Start(const std::vector<std::string>& arguments, bool traced = false, const std::vector<Refusal>& refused = {}) {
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
    for (const Refusal& r : refused)
      if (!testing_support::RefuseOpens(r.flags, r.error)) ::_exit(125);
    if (traced && (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0)) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

/// `RunLauncher` in a child whose opens are `refused`.
testing_support::LauncherResult RunRefused(const std::vector<Refusal>& refused, const std::string& arguments,
                                           const std::string& environment = "") {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {-1, "no pipe"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const Refusal& r : refused)
      if (!testing_support::RefuseOpens(r.flags, r.error)) ::_exit(125);
    const auto result = testing_support::RunLauncher(arguments, "", environment);
    [[maybe_unused]] const ssize_t n = ::write(out[1], result.output.data(), result.output.size());
    ::_exit(result.status < 0 ? 124 : result.status);
  }
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

/// Whether the kernel takes a filter of opens here (not under an emulator, which runs the calls itself).
bool OpensCanBeRefused() {
  if (TESSERA_UNDER_EMULATOR) return false;
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(testing_support::RefuseOpens(kNoUnnamedFiles.flags, kNoUnnamedFiles.error) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
  return testing_support::RunToSystemCall(
      child, [](long number, const std::uint64_t*) { return testing_support::IsRename(number); });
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

// On a file system without unnamed files the new content is a named file beside the target from
// the start. A signal that ends the writer removes it; SIGKILL leaves it under the one name the next
// writer of that target clears; while a writer lives its file is locked, so a second writer of the
// same target leaves it alone; a disk that takes no new file is an error in one line.
TEST(OutputFile, WithoutUnnamedFilesTheNamedTemporaryIsRemovedKeptFromOtherWritersAndCleared) {
  if (!OpensCanBeRefused()) GTEST_SKIP() << "the kernel's filter of system calls is not available here";
  TempDir dir;
  WriteAll(dir.Path() / "plain", std::string(8 << 20, 'n'));
  Seal(dir.Path() / "plain", dir.Path() / "sealed");
  const std::string envelope = ReadAll(dir.Path() / "sealed");
  const std::vector<Refusal> noUnnamed{kNoUnnamedFiles};
  const auto work = dir.Path() / "work";
  const auto fifo = work / "envelope", out = work / "out";
  const std::string open = "open " + (dir.Path() / "sealed").string() + " --password p -o " + out.string();
  enum class Then { kSignal, kAnotherWriter };
  struct Case {
    const char* situation;
    Then then;
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", Then::kSignal, SIGTERM},
      {"SIGINT", Then::kSignal, SIGINT},
      {"SIGKILL", Then::kSignal, SIGKILL},
      {"another writer of the same file", Then::kAnotherWriter, 0},
  };
  for (const Case& c : cases) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer's runtime runs a signal's handler once the system call the program is
    // blocked in returns, and the launcher waits on the FIFO, which the test keeps open.
    if (c.then == Then::kSignal && c.signal != SIGKILL) continue;
#endif
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    WriteAll(out, "the previous file");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = Start({"open", fifo.string(), "-o", out.string(), "--password", "p"}, false, noUnnamed);
    ASSERT_GT(child, 0);
    std::ofstream feed(fifo, std::ios::binary);
    feed.write(envelope.data(), static_cast<std::streamsize>(envelope.size() / 2));
    feed.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Names(work), (std::set<std::string>{"envelope", "out", ".out.tmp"})) << c.situation;
    EXPECT_EQ(ModeOf(work / ".out.tmp") & 07777, 0600) << c.situation << ": plain text, the owner's alone";
    int status = 0;
    if (c.then == Then::kSignal) {
      ::kill(child, c.signal);
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << c.situation;
      EXPECT_EQ(ReadAll(out), "the previous file") << c.situation;
      if (c.signal == SIGKILL) {
        EXPECT_EQ(Names(work), (std::set<std::string>{"envelope", "out", ".out.tmp"})) << c.situation;
        const auto next = RunRefused(noUnnamed, open);
        EXPECT_EQ(next.status, 0) << next.output;
        EXPECT_EQ(ReadAll(out).size(), std::size_t{8} << 20) << c.situation;
      }
    } else {
      const auto other =
          RunRefused(noUnnamed, "seal " + (dir.Path() / "plain").string() + " --password p -o " + out.string());
      EXPECT_EQ(other.status, 0) << c.situation << ": " << other.output;
      feed.write(envelope.data() + envelope.size() / 2,
                 static_cast<std::streamsize>(envelope.size() - envelope.size() / 2));
      feed.close();
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.situation << ": the first writer failed";
      EXPECT_EQ(ReadAll(out), std::string(8 << 20, 'n')) << c.situation << ": the last to finish wins";
    }
    EXPECT_EQ(Names(work), (std::set<std::string>{"envelope", "out"})) << c.situation;
  }

  const auto full = RunRefused({kNoUnnamedFiles, kNoNewFiles}, open);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.output, "launcher open: cannot write " + out.string() + ": No space left on device\n");
  EXPECT_EQ(Names(work), (std::set<std::string>{"envelope", "out"}));

  // Standard output waits in a named temporary file, removed at once.
  WriteAll(dir.Path() / "short", "a short text");
  Seal(dir.Path() / "short", dir.Path() / "short.sealed");
  const auto temporaries = dir.Path() / "tmp";
  std::filesystem::create_directories(temporaries);
  const auto shown = RunRefused(noUnnamed, "open " + (dir.Path() / "short.sealed").string() + " --password p",
                                "TMPDIR=" + temporaries.string());
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.output, "a short text");
  EXPECT_EQ(Names(temporaries), std::set<std::string>{});
}

// A script may start the host with its standard input closed: descriptor 0 is then the first a
// file gets (`pack` has closed its module again when it writes). The leftover of a killed writer is
// still found and removed, and a named temporary at descriptor 0 is still written.
TEST(OutputFile, WithStandardInputClosedALeftoverIsClearedAndTheOutputWritten) {
  TempDir dir;
  const std::string module = std::string(TESSERA_MODULE_DIR) + "/BootEntryOk.so";
  const std::string name = Main::ModuleResource::EntryModuleName() + ".bytes";
  const std::string pack = "pack --module " + module + " --out " + dir.Path().string();
  const bool filters = OpensCanBeRefused();
  for (const bool unnamed : {true, false}) {
    if (!unnamed && !filters) continue;
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    WriteAll(dir.Path() / name, "the previous resource");
    WriteAll(dir.Path() / ("." + name + ".tmp"), "a killed writer's");
    const auto result =
        unnamed ? RunLauncher(pack, "", "exec 0<&-;") : RunRefused({kNoUnnamedFiles}, pack, "exec 0<&-;");
    EXPECT_EQ(result.status, 0) << unnamed << ": " << result.output;
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{name}) << unnamed;
    EXPECT_NE(ReadAll(dir.Path() / name), "the previous resource") << unnamed;
  }
  if (!filters)
    GTEST_SKIP() << "the kernel's filter of system calls is not available here: the row without unnamed "
                    "files is not run";
}

// The content is on disk before it gets a name, and the name is made durable after the rename: the
// writer's fsyncs against its links and renames, in order, as the traced child makes them.
TEST(OutputFile, TheContentIsOnDiskBeforeItIsNamedAndTheNameAfter) {
  if (TESSERA_UNDER_EMULATOR) GTEST_SKIP() << "an emulated program's system calls cannot be traced";
  TempDir dir;
  WriteAll(dir.Path() / "plain", "the content");
  const auto out = dir.Path() / "out";
  struct Case {
    const char* situation;
    bool previous;  // a file is replaced
    std::vector<Refusal> refused;
    std::vector<std::string> steps;
  };
  const bool filters = OpensCanBeRefused();
  std::vector<Case> cases{
      {"a new file", false, {}, {"fsync", "link", "fsync"}},
      {"a replaced file", true, {}, {"fsync", "link", "rename", "fsync"}},
  };
  if (filters) cases.push_back({"without unnamed files", true, {kNoUnnamedFiles}, {"fsync", "rename", "fsync"}});
  for (const Case& c : cases) {
    std::filesystem::remove(out);
    if (c.previous) WriteAll(out, "the previous file");
    const pid_t child =
        Start({"seal", (dir.Path() / "plain").string(), "-o", out.string(), "--password", "p"}, true, c.refused);
    ASSERT_GT(child, 0);
    std::vector<std::string> steps;
    testing_support::RunToSystemCall(child, [&](long number, const std::uint64_t*) {
      if (number == SYS_fsync || number == SYS_fdatasync) steps.emplace_back("fsync");
      if (number == SYS_linkat) steps.emplace_back("link");
      if (testing_support::IsRename(number)) steps.emplace_back("rename");
      return false;
    });
    if (steps.empty() && errno == EPERM) GTEST_SKIP() << "tracing is not permitted here";
    EXPECT_EQ(steps, c.steps) << c.situation;
    EXPECT_EQ(RunLauncher("open " + out.string() + " --password p").output, "the content") << c.situation;
  }
  if (!filters)
    GTEST_SKIP() << "the kernel's filter of system calls is not available here: the row without unnamed "
                    "files is not run";
}

}  // namespace
