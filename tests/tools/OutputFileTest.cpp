// What `-o` does to the file system: a link is followed, a device or FIFO is written to in place,
// a replaced file keeps its permission bits, and a write that is killed leaves the previous file
// whole with nothing beside it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "EngineFixture.h"
#include "LauncherProcess.h"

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

/// Starts `launcher ARGUMENTS...` as a child, returning its process id.
pid_t Start(const std::vector<std::string>& arguments) {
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
  for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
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

}  // namespace
