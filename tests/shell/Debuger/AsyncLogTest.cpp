// Threaded: ThreadSanitizer runs these tests (CTest label "threaded").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <thread>

#include "ConsoleFixture.h"
#include "Debuger/AsyncLog.h"
#include "Debuger/ConsoleSinks.h"
#include "engine/App.h"

namespace {

using namespace console_testing;
using namespace std::chrono_literals;
using Zelvane::Debuger::AsyncLogFile;
namespace fs = std::filesystem;
using testing_support::ReadAll;

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// The log files of a folder that hold entries, in the order they were started: by time, then by
/// the "_N" that tells apart files started in the same second. (The file started for the next
/// entries is empty until they come.)
std::vector<fs::path> LogFiles(const fs::path& folder) {
  std::vector<std::pair<std::pair<std::string, int>, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (fs::file_size(entry.path()) == 0) continue;
    const std::string stem = entry.path().stem().string();
    const auto mark = stem.find('_');
    const int n = mark == std::string::npos ? 0 : std::stoi(stem.substr(mark + 1));
    files.push_back({{stem.substr(0, mark), n}, entry.path()});
  }
  std::sort(files.begin(), files.end());
  std::vector<fs::path> paths;
  for (const auto& file : files) paths.push_back(file.second);
  return paths;
}

std::size_t CountOf(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

/// Waits (bounded) until `done` holds.
template <class Condition>
bool WaitFor(Condition done, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

/// Restores the queue's bound when a test is done with its own.
struct BoundRestorer {
  std::size_t saved = AsyncLogFile::maxQueuedBytes;
  ~BoundRestorer() { AsyncLogFile::maxQueuedBytes = saved; }
};

class AsyncLogTest : public ConsoleTest {
 protected:
  /// Waits for the writer's warnings to reach `count`, then lets it retry a few more times: the
  /// count must hold, for a failure that goes on is reported once.
  bool WarnedAfterRetries(std::size_t count) {
    const auto warnings = [&] {
      Step();  // delivers warnings logged from the writer
      return log.OfType(engine::LogType::Warning).size();
    };
    if (!WaitFor([&] { return warnings() >= count; })) return false;
    std::this_thread::sleep_for(300ms);
    const std::size_t after = warnings();
    EXPECT_EQ(after, count);
    return after == count;
  }
};

TEST_F(AsyncLogTest, FolderIsPrunedToTheTenNewestOfMoreThanFifty) {
  struct Case {
    int files;
    std::size_t kept;
  };
  for (const Case c : {Case{60, 10}, Case{51, 10}, Case{50, 50}}) {
    SCOPED_TRACE(c.files);
    const fs::path folder = dir.Path() / ("Log" + std::to_string(c.files));
    fs::create_directories(folder);
    // Oldest first; names and times agree, as they do for the writer's own files.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < c.files; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.log", i);
      std::ofstream(folder / name) << i;
      fs::last_write_time(folder / name, base + std::chrono::seconds(i));
    }
    AsyncLogFile file(folder);
    EXPECT_EQ(file.logFolder(), folder);
    const auto names = FileNames(folder);
    ASSERT_EQ(names.size(), c.kept);
    char oldestKept[32];
    std::snprintf(oldestKept, sizeof oldestKept, "f%03d.log", c.files - static_cast<int>(c.kept));
    EXPECT_EQ(names.front(), oldestKept);
  }
}

TEST_F(AsyncLogTest, FolderOnDeviceAndInTheEditor) {
  EXPECT_EQ(AsyncLogFile::DefaultFolder(), engine::App::PersistentDataPath() / "Log");
  AsyncLogFile file(AsyncLogFile::DefaultFolder());
  file.CreateNewLogFile();
  const fs::path path = file.currentAsyncLogFilePath();
  EXPECT_TRUE(fs::is_directory(engine::App::PersistentDataPath() / "Log"));
  // "yyyy-MM-dd-HH-mm-ss.log"
  EXPECT_EQ(path.filename().string().size(), 23u);
  EXPECT_EQ(path.extension(), ".log");
  EXPECT_EQ(path.filename().string()[4], '-');
}

TEST(AsyncLogEditor, FolderBesideTheDataFolder) {
  testing_support::TempDir dir;
  engine::EngineConfig config;
  config.appFolder = dir.Path();
  config.isEditor = true;
  engine::Engine engine(config);
  EXPECT_EQ(AsyncLogFile::DefaultFolder(), engine::App::DataPath() / "../Log");
}

/// The fields of /proc/self/task/TID/stat after the name's closing parenthesis (the state, field
/// 3, first) of each thread named "LogThread".
std::vector<std::vector<std::string>> LogThreadStats() {
  std::vector<std::vector<std::string>> writers;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (ReadAll(task.path() / "comm") != "LogThread\n") continue;
    const std::string stat = ReadAll(task.path() / "stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    writers.emplace_back(std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>());
  }
  return writers;
}

TEST_F(AsyncLogTest, TheWriterIsLogThreadAtTheLowestPriorityOfTheNormalClass) {
  AsyncLogFile file(dir.Path() / "Log");
  file.StartAsyncWriteLog();
  // The nice value is field 19 and the scheduling policy field 41.
  std::vector<std::vector<std::string>> writers;
  ASSERT_TRUE(WaitFor([&] {
    writers = LogThreadStats();
    return writers.size() == 1 && writers[0].size() > 38 && writers[0][16] == "19";
  }));
  EXPECT_EQ(writers[0][38], "0")
      << "SCHED_OTHER: an idle-class writer waits for as long as the game keeps the processors busy";
  file.StopAsyncWriteLog();
}

TEST_F(AsyncLogTest, AnIdleWriterSleeps) {
  // A phone's battery pays for a writer that spins while nothing is queued.
  AsyncLogFile file(dir.Path() / "Log");
  file.StartAsyncWriteLog();
  const std::string entry(999, 'x');
  for (int i = 0; i < 300; ++i) file.AddToAsyncWriteBuff(entry);  // a full block wakes it
  ASSERT_TRUE(WaitFor([&] { return ReadAll(file.currentAsyncLogFilePath()).size() == 300 * 1000; }));
  // Its processor time in clock ticks: fields 14 and 15.
  const auto ticks = [] {
    const auto writers = LogThreadStats();
    return writers.size() == 1 && writers[0].size() > 12 ? std::stol(writers[0][11]) + std::stol(writers[0][12]) : -1;
  };
  const long before = ticks();
  ASSERT_GE(before, 0);
  std::this_thread::sleep_for(500ms);
  EXPECT_LT((ticks() - before) * 1000 / sysconf(_SC_CLK_TCK), 50) << "milliseconds of processor time in 500";
  file.StopAsyncWriteLog();
}

TEST_F(AsyncLogTest, EntriesReachTheFileAndStoppingWritesWhatIsQueued) {
  const fs::path folder = dir.Path() / "Log";
  bool standardOpen[3];
  for (int fd = 0; fd < 3; ++fd) standardOpen[fd] = ::fcntl(fd, F_GETFD) != -1;
  const auto descriptors = [] {
    const fs::directory_iterator open("/proc/self/fd");
    return std::distance(fs::begin(open), fs::end(open));
  };
  const auto openBefore = descriptors();
  AsyncLogFile file(folder);
  file.StartAsyncWriteLog();
  ASSERT_TRUE(file.isAsyncWritingLog());
  file.AddToAsyncWriteBuff("<color=#FFFFFF>first</color>\n");
  file.AddToAsyncWriteBuff("");  // an empty line's echo: its line feed alone
  // The writer creates the file before it writes to it: wait for the entry, not for the file.
  ASSERT_TRUE(WaitFor([&] {
    return fs::exists(file.currentAsyncLogFilePath()) &&
           ReadAll(file.currentAsyncLogFilePath()) == "<color=#FFFFFF>first</color>\n\n\n";
  })) << ReadAll(file.currentAsyncLogFilePath());

  // A file and a half's worth, then a stop before the writer woke: none is lost, and the first
  // file ends at its limit though nothing but the writer is left to start the second.
  std::string expected[2] = {"<color=#FFFFFF>first</color>\n\n\n", ""};
  for (int i = 0; i < 30000; ++i) {
    const std::string entry = "entry " + std::to_string(i);
    file.AddToAsyncWriteBuff(entry);
    expected[i < AsyncLogFile::kDefaultMaxLines - 2 ? 0 : 1] += entry + "\n";
  }
  file.StopAsyncWriteLog();
  EXPECT_FALSE(file.isAsyncWritingLog());
  const auto files = LogFiles(folder);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(ReadAll(files[0]) == expected[0]) << CountOf(ReadAll(files[0]), "\n") << " lines";
  EXPECT_TRUE(ReadAll(files[1]) == expected[1]) << CountOf(ReadAll(files[1]), "\n") << " lines";
  EXPECT_EQ(file.asyncWriteCounter(), 10002);
  // Files anyone may read and the owner write (as the process's mask allows); the writer closed
  // every descriptor it opened, and none but those.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(files[0]).permissions() & fs::perms::all), 0644 & ~mask);
  for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(::fcntl(fd, F_GETFD) != -1, standardOpen[fd]) << fd;
  EXPECT_EQ(descriptors(), openBefore);
}

TEST_F(AsyncLogTest, AFileTakesAtMostItsEntriesHoweverManyAreQueuedAtOnce) {
  constexpr int kMaxLines = 100;
  struct Case {
    const char* name;
    int before;  // taken for the first file before the burst
    int burst;
  };
  for (const Case c : {Case{"one short", kMaxLines - 1, 2001}, Case{"burst", 0, 960}}) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.Path() / c.name;
    AsyncLogFile file(folder, kMaxLines);
    file.StartAsyncWriteLog();
    // The frame update's rotation check runs while the test waits.
    const auto frames = [&](auto done) {
      return WaitFor([&] {
        file.RotateIfDue(kMaxLines);
        return done();
      });
    };
    int queued = 0;
    for (; queued < c.before; ++queued) file.AddToAsyncWriteBuff("entry " + std::to_string(queued));
    ASSERT_TRUE(frames([&] { return file.asyncWriteCounter() == c.before; }));
    for (; queued < c.before + c.burst; ++queued) file.AddToAsyncWriteBuff("entry " + std::to_string(queued));
    // All written while running, not by the stop.
    ASSERT_TRUE(frames([&] {
      const auto files = LogFiles(folder);
      return !files.empty() && ReadAll(files.back()).ends_with("entry " + std::to_string(queued - 1) + "\n");
    }));
    file.StopAsyncWriteLog();

    const auto files = LogFiles(folder);
    ASSERT_EQ(files.size(), static_cast<std::size_t>((queued + kMaxLines - 1) / kMaxLines));
    int next = 0;
    for (const auto& path : files) {
      std::string expected;
      for (int i = 0; i < kMaxLines && next < queued; ++i) expected += "entry " + std::to_string(next++) + "\n";
      EXPECT_TRUE(ReadAll(path) == expected) << path << " holds " << CountOf(ReadAll(path), "\n") << " entries";
    }
  }
}

/// A folder on a disk with little room: a small tmpfs mounted for the test and filled but for two
/// pages, or where mounting is not allowed, a limit on this process's file sizes (SIGXFSZ ignored,
/// so a write past it fails as on a full disk).
class SmallDisk {
 public:
  explicit SmallDisk(fs::path where) : folder(std::move(where)) {
    fs::create_directories(folder);
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::string options = "size=" + std::to_string(16 * page);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
      std::ofstream(folder / "filler", std::ios::binary) << std::string(14 * page, 'f');
      struct statvfs disk {};
      ::statvfs(folder.c_str(), &disk);
      room = disk.f_bavail * disk.f_frsize;
    } else {
      room = 2 * page;
      ::getrlimit(RLIMIT_FSIZE, &limit_);
      rlimit small = limit_;
      small.rlim_cur = room;
      ::setrlimit(RLIMIT_FSIZE, &small);
      oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
  }
  ~SmallDisk() {
    MakeRoom();
    if (mounted_) {
      ::umount2(folder.c_str(), MNT_DETACH);
    } else {
      std::signal(SIGXFSZ, oldHandler_);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  /// Another program takes the rest of the room.
  void Fill() {
    if (mounted_) {
      std::ofstream(folder / "other", std::ios::binary) << std::string(room, 'o');
    } else {
      rlimit none = limit_;
      none.rlim_cur = 0;
      ::setrlimit(RLIMIT_FSIZE, &none);
    }
  }

  /// The disk has room again.
  void MakeRoom() {
    if (mounted_) {
      std::error_code ignored;
      fs::remove(folder / "filler", ignored);
      fs::remove(folder / "other", ignored);
    } else {
      ::setrlimit(RLIMIT_FSIZE, &limit_);
    }
  }

  const fs::path folder;
  std::size_t room = 0;  // bytes that fit

 private:
  bool mounted_ = false;
  rlimit limit_{};
  void (*oldHandler_)(int) = SIG_DFL;
};

/// Entry `i`, 1000 bytes in the file: a small disk's room is pages, so the last that goes in is cut.
std::string KiloEntry(int i) {
  std::string text = "entry " + std::to_string(i) + " ";
  text.resize(999, '.');
  return text;
}

/// Entries `from` to `to` (not included) as the file holds them.
std::string KiloEntries(int from, int to) {
  std::string text;
  for (int i = from; i < to; ++i) text += KiloEntry(i) + "\n";
  return text;
}

TEST_F(AsyncLogTest, FullDiskLeavesNoPartEntryNorEmptyFile) {
  SmallDisk disk(dir.Path() / "disk");
  disk.Fill();
  const fs::path folder = disk.folder / "Log";
  {
    AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    file.AddToAsyncWriteBuff("entry");
    ASSERT_TRUE(WaitFor([&] {
      Step();
      return !log.OfType(engine::LogType::Warning).empty();
    }));
    // The file was made when its name was taken; the retries leave it empty.
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(FileNames(folder), std::vector<std::string>{fs::path(file.currentAsyncLogFilePath()).filename()});
    EXPECT_EQ(ReadAll(file.currentAsyncLogFilePath()), "");
  }  // stopped still full: the empty file goes
  EXPECT_TRUE(fs::is_empty(folder));

  AsyncLogFile file(folder);
  file.StartAsyncWriteLog();
  file.AddToAsyncWriteBuff("entry");
  std::this_thread::sleep_for(250ms);
  disk.MakeRoom();
  ASSERT_TRUE(WaitFor([&] { return ReadAll(file.currentAsyncLogFilePath()) == "entry\n"; }));
}

TEST_F(AsyncLogTest, StoppedOnAFullDiskTheFileEndsWithAWholeEntry) {
  SmallDisk disk(dir.Path() / "disk");
  const int fit = static_cast<int>(disk.room / 1000);
  ASSERT_NE(disk.room % 1000, 0u);
  AsyncLogFile file(disk.folder / "Log");
  file.StartAsyncWriteLog();
  for (int i = 0; i < fit + 1; ++i) file.AddToAsyncWriteBuff(KiloEntry(i));
  file.StopAsyncWriteLog();
  EXPECT_TRUE(ReadAll(file.currentAsyncLogFilePath()) == KiloEntries(0, fit))
      << "the file holds " << ReadAll(file.currentAsyncLogFilePath()).size() << " bytes";
  Step();  // delivers the writer's warning
  EXPECT_EQ(log.OfType(engine::LogType::Warning).size(), 1u);
}

TEST_F(AsyncLogTest, FullDiskKeepsEntriesWholeDropsPastTheBoundAndSaysHowMany) {
  SmallDisk disk(dir.Path() / "disk");
  const auto entry = KiloEntry;
  const auto entries = KiloEntries;
  const int fit = static_cast<int>(disk.room / 1000);
  ASSERT_NE(disk.room % 1000, 0u);
  BoundRestorer restorer;
  AsyncLogFile::maxQueuedBytes = 20 * 1000 + 100;  // 20 entries may wait, and a short one

  const fs::path folder = disk.folder / "Log";
  AsyncLogFile file(folder);
  file.StartAsyncWriteLog();
  const fs::path first = file.currentAsyncLogFilePath();
  for (int i = 0; i < fit + 4; ++i) file.AddToAsyncWriteBuff(entry(i));
  ASSERT_TRUE(WaitFor([&] {
    Step();
    return !log.OfType(engine::LogType::Warning).empty();
  }));
  EXPECT_TRUE(log.OfType(engine::LogType::Warning)[0].starts_with("AsyncWriteLog exception:" + first.string()));

  // A new file while the disk is full: the writer still owes the first one its last four entries
  // and writes nothing to the next one yet.
  file.CreateNewLogFile();
  const fs::path second = file.currentAsyncLogFilePath();
  // Four wait, so 16 more are queued and 14 dropped, as nothing the writer holds is freed
  // meanwhile; a short one still fits, then two more are dropped.
  for (int i = fit + 4; i < fit + 34; ++i) file.AddToAsyncWriteBuff(entry(i));
  file.AddToAsyncWriteBuff("short");
  for (int i = fit + 34; i < fit + 36; ++i) file.AddToAsyncWriteBuff(entry(i));
  std::this_thread::sleep_for(250ms);  // the writer tries again
  EXPECT_EQ(ReadAll(second), "");

  // Room again: the writer goes on where it stopped.
  disk.MakeRoom();
  const auto dropped = [](int count) {
    return "<color=#FFEB04>LogQueue full: " + std::to_string(count) + " entries dropped</color>\n\n";
  };
  ASSERT_TRUE(WaitFor([&] { return ReadAll(second).ends_with(dropped(2)); }));
  file.AddToAsyncWriteBuff("after");  // queued behind the line the writer queued itself
  file.StopAsyncWriteLog();
  EXPECT_TRUE(ReadAll(first) == entries(0, fit + 4)) << "the first file holds " << ReadAll(first).size() << " bytes";
  EXPECT_EQ(ReadAll(second), entries(fit + 4, fit + 20) + dropped(14) + "short\n" + dropped(2) + "after\n");
  EXPECT_EQ(FileNames(folder).size(), 2u);
  Step();
  EXPECT_EQ(log.OfType(engine::LogType::Warning).size(), 1u);
}

TEST_F(AsyncLogTest, UnwritableFolderOrFileWarnsOnceAndKeepsTheEntries) {
  std::ofstream(dir.Path() / "plain") << "a file, not a folder";
  {
    AsyncLogFile file(dir.Path() / "plain" / "Log");
    file.StartAsyncWriteLog();
    file.AddToAsyncWriteBuff("kept");
    ASSERT_TRUE(WarnedAfterRetries(1));
    const auto warnings = log.OfType(engine::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("CreateNewLogFile exception:")) << warnings[0];
    EXPECT_EQ(file.currentAsyncLogFilePath(), "");
  }  // stopping does not hang on a file it cannot write

  log.entries.clear();
  AsyncLogFile file(dir.Path() / "Log");
  file.StartAsyncWriteLog();
  const fs::path path = file.currentAsyncLogFilePath();
  fs::remove(path);
  fs::create_directories(path);  // the file's name is taken by a folder: opening fails
  file.AddToAsyncWriteBuff("one");
  file.AddToAsyncWriteBuff("two");
  ASSERT_TRUE(WarnedAfterRetries(1));
  fs::remove(path);
  ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(path) && ReadAll(path) == "one\ntwo\n"; }));

  // Writing worked again, so the next failure is a new run of them and is reported.
  fs::remove(path);
  fs::create_directories(path);
  file.AddToAsyncWriteBuff("three");
  EXPECT_TRUE(WarnedAfterRetries(2));
  fs::remove(path);
  ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(path) && ReadAll(path) == "three\n"; }));

  // A folder removed under the writer is made again.
  fs::remove_all(path.parent_path());
  file.AddToAsyncWriteBuff("four");
  ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(path) && ReadAll(path) == "four\n"; }));
  file.StopAsyncWriteLog();
}

/// The entries of every file in the order the files were started, each without its line feed.
std::vector<std::string> EntriesIn(const fs::path& folder, std::vector<std::size_t>* perFile = nullptr) {
  std::vector<std::string> entries;
  for (const auto& path : LogFiles(folder)) {
    std::istringstream text(ReadAll(path));
    std::size_t count = 0;
    for (std::string line; std::getline(text, line); ++count) entries.push_back(line);
    if (perFile != nullptr) perFile->push_back(count);
  }
  return entries;
}

TEST_F(AsyncLogTest, EveryThreadsEntriesReachTheFilesInTheirOrder) {
  // Threads that log while the writer takes files' worths, some of them ended long before the
  // stop; entries of one thread are numbered, so a lost, repeated or reordered one shows.
  constexpr int kMaxLines = 500;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder, kMaxLines);
  file.StartAsyncWriteLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&file, t] {
      const int count = t == 0 ? 1 : kPerThread;  // one thread ends at once
      for (int i = 0; i < count; ++i) {
        std::string entry = "t" + std::to_string(t) + " " + std::to_string(i) + " ";
        entry.resize(400, '.');  // a thread fills blocks between the writer's wake-ups
        file.AddToAsyncWriteBuff(entry);
        if (i % 500 == 0) std::this_thread::sleep_for(20ms);  // across the writer's wake-ups
      }
    });
  for (auto& thread : threads) thread.join();
  std::this_thread::sleep_for(
      500ms);  // the ended threads' slots are emptied by a wake-up (several, on a loaded machine)
  file.AddToAsyncWriteBuff("last");
  file.StopAsyncWriteLog();

  std::vector<std::size_t> perFile;
  const auto entries = EntriesIn(folder, &perFile);
  ASSERT_EQ(entries.size(), 1u + (kThreads - 1) * kPerThread + 1);
  EXPECT_EQ(entries.back(), "last");
  int next[kThreads] = {};
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    const int t = entries[i][1] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << entries[i];
    ASSERT_TRUE(entries[i].starts_with("t" + std::to_string(t) + " " + std::to_string(next[t]++) + " "))
        << "entry " << i;
  }
  // Every file full but the last: the writer started the next ones itself.
  for (std::size_t i = 0; i + 1 < perFile.size(); ++i) EXPECT_EQ(perFile[i], static_cast<std::size_t>(kMaxLines)) << i;
}

TEST_F(AsyncLogTest, ThreadsLoggingWhileTheWriterFreesRoomDropNothingFarBelowTheBound) {
  // The writer frees room all the while; a thread that looked at the queue's end just before
  // must not take room freed after it for a full queue. (A race: it shows in some runs only.)
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50000;
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder, kThreads * kPerThread);
  file.StartAsyncWriteLog();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&file] {
      for (int i = 0; i < kPerThread; ++i) {
        file.AddToAsyncWriteBuff("an entry of a few dozen bytes, like most");
        if (i % 256 == 0) std::this_thread::yield();  // the writer catches up now and then
      }
    });
  for (auto& thread : threads) thread.join();
  file.StopAsyncWriteLog();
  const std::string text = ReadAll(file.currentAsyncLogFilePath());
  EXPECT_EQ(CountOf(text, "LogQueue full"), 0u);
  EXPECT_EQ(text.size(), std::size_t{kThreads} * kPerThread * sizeof "an entry of a few dozen bytes, like most");
  EXPECT_EQ(CountOf(text, "an entry of a few dozen bytes, like most\n"), std::size_t{kThreads} * kPerThread);
}

TEST_F(AsyncLogTest, SeveralThreadsKeepToTheBoundAndCountWhatTheyDrop) {
  // Queued before the writer starts, so nothing is freed meanwhile: the text kept is within the
  // bound, and the kept and dropped entries add up. (Threads that reserved room a slice at a time
  // left up to a slice each unfilled.)
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  constexpr std::size_t kSlice = std::size_t{64} << 10;
  BoundRestorer restorer;
  AsyncLogFile::maxQueuedBytes = 1000 * 1000;  // 1000 entries of 1000 bytes
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder, 100000);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&file, t] {
      for (int i = 0; i < kPerThread; ++i) file.AddToAsyncWriteBuff(KiloEntry(t * kPerThread + i));
    });
  for (auto& thread : threads) thread.join();
  file.StartAsyncWriteLog();
  file.StopAsyncWriteLog();

  // A thread still filling its slice may say how many others dropped before its next entry.
  int kept = 0;
  int dropped = 0;
  for (const auto& entry : EntriesIn(folder)) {
    if (entry.empty()) continue;  // the drop line's own line feed
    if (entry.starts_with("<color=#FFEB04>LogQueue full: ")) {
      dropped += std::stoi(entry.substr(entry.find(": ") + 2));
    } else {
      ASSERT_EQ(entry.size() + 1, 1000u);
      ++kept;
    }
  }
  EXPECT_EQ(kept + dropped, kThreads * kPerThread);
  EXPECT_LE(kept, 1000);
  EXPECT_GE(kept * 1000, 1000 * 1000 - static_cast<int>((kThreads + 1) * kSlice)) << kept << " kept";
}

TEST_F(AsyncLogTest, RoomReservedByEndedThreadsIsTakenBack) {
  // Each thread that logs reserves a slice of the bound; ended threads' slices, unless the writer
  // takes them back, would keep later entries out for good.
  constexpr std::size_t kSlice = std::size_t{64} << 10;
  BoundRestorer restorer;
  AsyncLogFile::maxQueuedBytes = 4 * kSlice;
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder, 100000);
  file.StartAsyncWriteLog();
  for (int t = 0; t < 8; ++t)
    std::thread([&file, t] { file.AddToAsyncWriteBuff("thread " + std::to_string(t)); }).join();
  ASSERT_TRUE(WaitFor([&] { return EntriesIn(folder).size() == 8; }));
  std::this_thread::sleep_for(500ms);  // a wake-up after the last was written (several, on a loaded machine)
  for (int i = 0; i < 200; ++i) file.AddToAsyncWriteBuff(KiloEntry(i));
  file.StopAsyncWriteLog();
  const auto entries = EntriesIn(folder);
  ASSERT_EQ(entries.size(), 208u) << entries.back().substr(0, 60);
  EXPECT_EQ(entries.back() + "\n", KiloEntries(199, 200));
}

class AsyncLogOrderTest : public AsyncLogTest {
 protected:
  /// Starts the console's log file, runs `logging`, and expects the file to hold what the
  /// console's view shows from the command's reply on, in the view's order (not regrouped by the
  /// threads that logged).
  void ExpectTheViewsOrder(const std::function<void()>& logging) {
    Zelvane::Debuger::AttachShellSinks(*console);
    console->ProcessCmd("log");  // its reply is the first entry
    AsyncLogFile& file = *Zelvane::Debuger::ConsoleSinks::Of(*console)->LogFile();
    logging();
    std::string view;
    bool inFile = false;
    for (auto& message : console->GetAllCurrentTypeMessages()) {
      inFile = inFile || message.text == "开始异步写入Log";
      if (inFile) view += message.ToGUIString() + "\n";
    }
    file.StopAsyncWriteLog();
    EXPECT_EQ(ReadAll(file.currentAsyncLogFilePath()), view);
  }
};

TEST_F(AsyncLogOrderTest, TwoThreadsTakingStrictTurns) {
  ExpectTheViewsOrder([] {
    std::atomic<int> turn{0};
    const auto player = [&turn](int self) {
      for (int i = 0; i < 50; ++i) {
        while (turn.load() % 2 != self) std::this_thread::yield();
        Console::Log(std::string(self == 0 ? "A" : "B") + std::to_string(i), "");
        turn.fetch_add(1);
      }
    };
    std::thread a(player, 0);
    std::thread b(player, 1);
    a.join();
    b.join();
  });
}

TEST_F(AsyncLogOrderTest, AWorkerJoinedBeforeTheMainThreadLogs) {
  ExpectTheViewsOrder([] {
    std::thread([] { Console::Log("worker", ""); }).join();
    Console::Log("main", "");
  });
}

TEST_F(AsyncLogTest, FilesStartedInOneSecondSortInTheirOrderThoughAnEarlierOneWasRemoved) {
  // Readers order one second's files by their "_N": a name freed by a removed file is not taken
  // again by a later file.
  const fs::path folder = dir.Path() / "Log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(folder);
    AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    const fs::path first = file.currentAsyncLogFilePath();
    file.CreateNewLogFile();
    const fs::path second = file.currentAsyncLogFilePath();
    fs::remove(first);
    file.CreateNewLogFile();
    file.AddToAsyncWriteBuff("third");
    file.StopAsyncWriteLog();
    const fs::path third = file.currentAsyncLogFilePath();
    if (first.stem().string() != third.stem().string().substr(0, 19)) continue;  // a new second began
    EXPECT_EQ(second.filename(), first.stem().string() + "_1.log");
    EXPECT_EQ(third.filename(), first.stem().string() + "_2.log");
    EXPECT_EQ(LogFiles(folder), std::vector<fs::path>{third});
    return;
  }
  FAIL() << "no three starts in one second";
}

TEST_F(AsyncLogTest, TwoWritersStartingInOneSecondWriteTwoFiles) {
  // Two apps sharing a log folder, or two runs of one: each file is its writer's alone.
  const fs::path folder = dir.Path() / "Log";
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(folder);
    AsyncLogFile first(folder);
    AsyncLogFile second(folder);
    first.StartAsyncWriteLog();
    second.StartAsyncWriteLog();
    const fs::path one = first.currentAsyncLogFilePath();
    const fs::path two = second.currentAsyncLogFilePath();
    if (one.stem().string().substr(0, 19) != two.stem().string().substr(0, 19)) continue;  // a new second began
    EXPECT_NE(one, two);
    first.AddToAsyncWriteBuff("from the first");
    second.AddToAsyncWriteBuff("from the second");
    first.StopAsyncWriteLog();
    second.StopAsyncWriteLog();
    EXPECT_EQ(FileNames(folder).size(), 2u);
    EXPECT_EQ(ReadAll(one), "from the first\n");
    EXPECT_EQ(ReadAll(two), "from the second\n");
    return;
  }
  FAIL() << "no two starts in one second";
}

TEST_F(AsyncLogTest, AThreadsFewEntriesAreWrittenWhileAnotherFillsBlock) {
  // Full blocks wake the writer between its regular wake-ups; those must still come, or a thread
  // that logs a little waits for one that logs a lot to stop.
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder, 1000000);
  file.StartAsyncWriteLog();
  std::atomic<bool> done{false};
  std::thread busy([&] {
    for (int round = 0; !done && round < 100; ++round) {
      for (int i = 0; i < 300; ++i) file.AddToAsyncWriteBuff(KiloEntry(i));  // a block and more
      std::this_thread::sleep_for(50ms);
    }
  });
  file.AddToAsyncWriteBuff("few");
  const bool written =
      WaitFor([&] { return ("\n" + ReadAll(file.currentAsyncLogFilePath())).find("\nfew\n") != std::string::npos; });
  done = true;
  busy.join();
  file.StopAsyncWriteLog();
  EXPECT_TRUE(written);
}

/// Keeps the calling thread, and the threads it starts, on one processor until destroyed.
class OneProcessor {
 public:
  OneProcessor() {
    ::sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    ::sched_setaffinity(0, sizeof one, &one);
  }
  ~OneProcessor() { ::sched_setaffinity(0, sizeof saved_, &saved_); }
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_{};
};

TEST_F(AsyncLogTest, StoppingWritesWhatIsQueuedThoughTheWriterGetsNoTime) {
  // The writer runs at the lowest priority: beside a busy thread on its one processor it gets
  // next to no time, so what the stop writes must not wait for it (a stop that did would spend its
  // one second's budget and drop the rest).
  constexpr int kEntries = 500000;  // 40 MB: more than the writer writes in the slices it gets
  const fs::path folder = dir.Path() / "Log";
  {
    OneProcessor pinned;
    AsyncLogFile file(folder);
    file.StartAsyncWriteLog();
    std::atomic<bool> done{false};
    std::thread spinner([&] {
      while (!done) {
      }
    });
    std::string entry(79, '.');
    for (int i = 0; i < kEntries; ++i) {
      const std::string number = std::to_string(i);
      entry.replace(0, number.size(), number);
      file.AddToAsyncWriteBuff(entry);
    }
    file.StopAsyncWriteLog();
    done = true;
    spinner.join();
  }
  const auto entries = EntriesIn(folder);
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) ASSERT_TRUE(entries[i].starts_with(std::to_string(i) + ".")) << entries[i];
}

TEST_F(AsyncLogTest, ConsoleRotatesAtTheLimitAndStopsWithTheConsole) {
  Zelvane::Debuger::AttachShellSinks(*console);
  console->ProcessCmd("log");  // its reply is the first entry
  ASSERT_TRUE(console->isAsyncWritingLog);
  AsyncLogFile& file = *Zelvane::Debuger::ConsoleSinks::Of(*console)->LogFile();
  const std::string first = file.currentAsyncLogFilePath();
  ASSERT_TRUE(WaitFor([&] { return file.asyncWriteCounter() == 1; }));
  for (int i = 0; i < Console::maxLinesForAsyncRecord - 2; ++i) Console::Log("x", "");
  ASSERT_TRUE(WaitFor([&] { return file.asyncWriteCounter() == Console::maxLinesForAsyncRecord - 1; }));
  Step();
  EXPECT_EQ(file.currentAsyncLogFilePath(), first);  // one short of the limit: no new file

  // The next file is named by the time of the frame after the limit; wait for a new second.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) == now)
    std::this_thread::sleep_for(10ms);
  Console::Log("the 20000th", "");
  ASSERT_TRUE(WaitFor([&] { return file.asyncWriteCounter() == Console::maxLinesForAsyncRecord; }));
  Step();
  const std::string second = file.currentAsyncLogFilePath();
  EXPECT_NE(second, first);
  EXPECT_EQ(file.asyncWriteCounter(), 0);
  Console::Log("after", "");
  const std::string firstText = ReadAll(first);
  EXPECT_NE(firstText.find("] the 20000th</color>\n\n"), std::string::npos);

  // Destroying the console stops the writer, and what it had queued is in the file.
  engine_.reset();
  const std::string secondText = ReadAll(second);
  EXPECT_NE(secondText.find("] after</color>\n\n"), std::string::npos);
  EXPECT_EQ(secondText.find("the 20000th"), std::string::npos);
}

}  // namespace
