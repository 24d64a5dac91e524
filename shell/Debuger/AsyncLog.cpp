#include "Debuger/AsyncLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "engine/App.h"
#include "engine/Log.h"

namespace Zelvane::Debuger {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kWakeInterval = 100ms;
constexpr auto kStopFlushBudget = 1s;
constexpr std::size_t kStopFlushChunk = 100000;  // entries per write while stopping

/// When a file was created (its modification time where the file system keeps no birth time).
std::int64_t CreationTime(const fs::path& file) {
  struct statx info {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
  const auto& time = (info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime;
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

/// Deletes all but the newest files once the folder holds more than its limit.
void Prune(const fs::path& folder) {
  std::vector<std::pair<std::int64_t, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.emplace_back(CreationTime(entry.path()), entry.path());
  if (files.size() <= AsyncLogFile::kMaxFilesInFolder) return;
  // Oldest first; names are start times, so they order files created in the same instant.
  std::sort(files.begin(), files.end());
  files.resize(files.size() - AsyncLogFile::kFilesKeptByPruning);
  for (const auto& file : files) fs::remove(file.second);
}

/// The current local time as "yyyy-MM-dd-HH-mm-ss".
std::string LocalTimeName() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
  return text;
}

/// Gives the calling thread its name and the lowest priority the system grants without rights.
void BecomeLogThread() {
  pthread_setname_np(pthread_self(), "LogThread");
  sched_param param{};
  if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

}  // namespace

AsyncLogFile::AsyncLogFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

AsyncLogFile::~AsyncLogFile() { StopAsyncWriteLog(); }

fs::path AsyncLogFile::DefaultFolder() {
  return engine::App::IsEditor() ? engine::App::DataPath() / "../Log" : engine::App::PersistentDataPath() / "Log";
}

fs::path AsyncLogFile::logFolder() {
  if (fs::exists(folder_)) {
    Prune(folder_);
  } else {
    fs::create_directories(folder_);
  }
  return folder_;
}

fs::path AsyncLogFile::logPath() { return logFolder() / (LocalTimeName() + ".log"); }

bool AsyncLogFile::TryCreateNewLogFile(std::string& failure) {
  try {
    std::string path = logPath().string();
    std::lock_guard lock(thisLock);
    _currentAsyncLogFilePath = std::move(path);
    return true;
  } catch (const std::exception& error) {
    failure = error.what();
    return false;
  }
}

void AsyncLogFile::CreateNewLogFile() {
  std::string failure;
  if (TryCreateNewLogFile(failure)) {
    warned_ = false;
    return;
  }
  warned_ = true;  // the writer's retries stay quiet until a file works again
  engine::Log::Warning("CreateNewLogFile exception:" + failure);
}

void AsyncLogFile::WarnOnce(const std::string& text) {
  if (!warned_.exchange(true)) engine::Log::Warning(text);
}

void AsyncLogFile::StartAsyncWriteLog() {
  {
    std::lock_guard lock(thisLock);
    if (running_) return;
    running_ = true;
    stopping_ = false;
  }
  CreateNewLogFile();
  logThread = std::thread([this] { RunningAsyncWritingLog(); });
}

void AsyncLogFile::StopAsyncWriteLog() {
  {
    std::lock_guard lock(thisLock);
    if (!running_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (logThread.joinable()) logThread.join();
  std::lock_guard lock(thisLock);
  LogQueue.clear();  // what the budget left
  running_ = false;
}

void AsyncLogFile::AddToAsyncWriteBuff(std::string_view displayForm) {
  std::lock_guard lock(thisLock);
  LogQueue.emplace_back(displayForm);
}

bool AsyncLogFile::RotateIfDue(std::int32_t maxLines) {
  {
    std::lock_guard lock(thisLock);
    if (!running_ || asyncWriteCounter_ < maxLines) return false;
    asyncWriteCounter_ = 0;
  }
  CreateNewLogFile();
  return true;
}

std::string AsyncLogFile::currentAsyncLogFilePath() const {
  std::lock_guard lock(thisLock);
  return _currentAsyncLogFilePath;
}

bool AsyncLogFile::isAsyncWritingLog() const {
  std::lock_guard lock(thisLock);
  return running_;
}

std::int32_t AsyncLogFile::asyncWriteCounter() const {
  std::lock_guard lock(thisLock);
  return asyncWriteCounter_;
}

void AsyncLogFile::TakeQueued(std::size_t limit) {
  std::size_t taken = 0;
  while (!LogQueue.empty() && taken < limit) {
    _logBuff.append(LogQueue.front()).push_back('\n');
    LogQueue.pop_front();
    ++taken;
  }
  const auto room = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - asyncWriteCounter_);
  asyncWriteCounter_ += static_cast<std::int32_t>(std::min(taken, room));
}

bool AsyncLogFile::WriteBuffered() {
  std::string path = currentAsyncLogFilePath();
  if (path.empty()) {
    // The first file could not be started: try again rather than lose the entries.
    std::string failure;
    if (!TryCreateNewLogFile(failure)) {
      WarnOnce("CreateNewLogFile exception:" + failure);
      return false;
    }
    path = currentAsyncLogFilePath();
  }
  // Opened and closed around every write, so the file is complete whenever the app dies.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  bool written = fd >= 0;
  int error = fd >= 0 ? 0 : errno;
  std::size_t done = 0;
  while (written && done < _logBuff.size()) {
    const ssize_t n = ::write(fd, _logBuff.data() + done, _logBuff.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = errno;
      written = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (fd >= 0) ::close(fd);
  if (!written) {
    _logBuff.erase(0, done);  // what reached the file stays there; the rest is retried
    WarnOnce("AsyncWriteLog exception:" + path + ": " + std::strerror(error));
    return false;
  }
  _logBuff.clear();
  warned_ = false;
  return true;
}

void AsyncLogFile::RunningAsyncWritingLog() {
  BecomeLogThread();
  std::unique_lock lock(thisLock);
  while (!wake_.wait_for(lock, kWakeInterval, [this] { return stopping_; })) {
    TakeQueued(std::numeric_limits<std::size_t>::max());
    if (_logBuff.empty()) continue;
    lock.unlock();
    WriteBuffered();
    lock.lock();
  }
  // Stopping: what was queued before the stop still reaches the file, within a time budget.
  const auto deadline = std::chrono::steady_clock::now() + kStopFlushBudget;
  while (true) {
    TakeQueued(kStopFlushChunk);
    if (_logBuff.empty()) break;
    lock.unlock();
    const bool written = WriteBuffered();
    lock.lock();
    // A file that cannot be written now is not retried: the app is going away.
    if (!written || std::chrono::steady_clock::now() >= deadline) break;
  }
}

}  // namespace Zelvane::Debuger
