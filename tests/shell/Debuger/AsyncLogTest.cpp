#include "Debuger/AsyncLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ConsoleFixture.h"
#include "engine/App.h"

namespace {

using namespace console_testing;
using namespace std::chrono_literals;
using Zelvane::Debuger::AsyncLogFile;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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

class AsyncLogTest : public ConsoleTest {};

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

TEST_F(AsyncLogTest, EntriesReachTheFileAndStoppingWritesWhatIsQueued) {
  const fs::path folder = dir.Path() / "Log";
  AsyncLogFile file(folder);
  file.StartAsyncWriteLog();
  ASSERT_TRUE(file.isAsyncWritingLog());
  file.AddToAsyncWriteBuff("<color=#FFFFFF>first</color>\n");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(file.currentAsyncLogFilePath()); }));
  EXPECT_EQ(ReadAll(file.currentAsyncLogFilePath()), "<color=#FFFFFF>first</color>\n\n");

  // Far more than ten entries a wake-up, then a stop before the writer woke: none is lost.
  std::string expected = "<color=#FFFFFF>first</color>\n\n";
  for (int i = 0; i < 30000; ++i) {
    const std::string entry = "entry " + std::to_string(i);
    file.AddToAsyncWriteBuff(entry);
    expected += entry + "\n";
  }
  file.StopAsyncWriteLog();
  EXPECT_FALSE(file.isAsyncWritingLog());
  EXPECT_EQ(ReadAll(file.currentAsyncLogFilePath()), expected);
  EXPECT_EQ(file.asyncWriteCounter(), 30001);
}

TEST_F(AsyncLogTest, UnwritableFolderOrFileWarnsOnceAndKeepsTheEntries) {
  std::ofstream(dir.Path() / "plain") << "a file, not a folder";
  {
    AsyncLogFile file(dir.Path() / "plain" / "Log");
    file.StartAsyncWriteLog();
    file.AddToAsyncWriteBuff("kept");
    std::this_thread::sleep_for(350ms);  // a few wake-ups, each retrying
    Step();                               // delivers warnings logged from the writer
    const auto warnings = log.OfType(engine::LogType::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("CreateNewLogFile exception:")) << warnings[0];
    EXPECT_EQ(file.currentAsyncLogFilePath(), "");
  }  // stopping does not hang on a file it cannot write

  log.entries.clear();
  AsyncLogFile file(dir.Path() / "Log");
  file.StartAsyncWriteLog();
  const fs::path path = file.currentAsyncLogFilePath();
  fs::create_directories(path);  // the file's name is taken by a folder: opening fails
  file.AddToAsyncWriteBuff("one");
  file.AddToAsyncWriteBuff("two");
  std::this_thread::sleep_for(350ms);
  Step();
  ASSERT_EQ(log.OfType(engine::LogType::Warning).size(), 1u);
  fs::remove(path);
  ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(path); }));
  file.StopAsyncWriteLog();
  EXPECT_EQ(ReadAll(path), "one\ntwo\n");
}

TEST_F(AsyncLogTest, ConsoleRotatesAtTheLimitAndStopsWithTheConsole) {
  Console::hooks = Zelvane::Debuger::DefaultConsoleHooks();
  console->ProcessCmd("log");  // its reply is the first entry
  ASSERT_TRUE(console->isAsyncWritingLog);
  AsyncLogFile& file = *console->asyncLogFile;
  const std::string first = file.currentAsyncLogFilePath();
  ASSERT_TRUE(WaitFor([&] { return file.asyncWriteCounter() == 1; }));
  for (int i = 0; i < Console::maxLinesForAsyncRecord - 2; ++i) Console::Log("x", "");
  ASSERT_TRUE(WaitFor([&] { return file.asyncWriteCounter() == Console::maxLinesForAsyncRecord - 1; }));
  Step();
  EXPECT_EQ(file.currentAsyncLogFilePath(), first);  // one short of the limit: no new file

  // The next file is named by the time of the frame after the limit; wait for a new second.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  while (std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) == now) std::this_thread::sleep_for(10ms);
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
