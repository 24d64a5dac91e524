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
constexpr auto kWarningColor = "<color=#FFEB04>";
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

AsyncLogFile::AsyncLogFile(std::filesystem::path folder, std::int32_t maxLines)
    : folder_(std::move(folder)), maxLines_(maxLines) {}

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

fs::path AsyncLogFile::logPath() {
  const fs::path folder = logFolder();
  const std::string stem = LocalTimeName();
  // The current file may not exist yet: it is made with its first entry.
  const std::string current = currentAsyncLogFilePath();
  fs::path path = folder / (stem + ".log");
  for (int n = 1; fs::exists(path) || path.string() == current; ++n) path = folder / (stem + "_" + std::to_string(n) + ".log");
  return path;
}

std::string AsyncLogFile::StartNextFile(const std::string& from) {
  std::string next;
  std::string failure;
  try {
    next = logPath().string();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::lock_guard lock(thisLock);
  if (_currentAsyncLogFilePath != from) return {};  // the other thread started one meanwhile
  // On failure the previous file goes on, for another file's worth.
  asyncWriteCounter_ = 0;
  if (!next.empty()) _currentAsyncLogFilePath = std::move(next);
  return failure;
}

void AsyncLogFile::CreateNewLogFile() {
  const std::string failure = StartNextFile(currentAsyncLogFilePath());
  if (failure.empty()) return;
  warned_ = true;  // the writer's retries stay quiet until a write works again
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
  // What the budget left, and what a file could not take.
  _logBuff.clear();
  _logBuff.shrink_to_fit();
  entryEnds_.clear();
  std::deque<std::string> left;
  std::lock_guard lock(thisLock);
  left.swap(LogQueue);
  queuedBytes_ = 0;
  dropped_ = 0;
  running_ = false;
}

void AsyncLogFile::AddToAsyncWriteBuff(std::string_view displayForm) {
  std::string entry(displayForm);  // made before the lock that the writer shares
  const std::size_t bytes = entry.size() + 1;
  const std::size_t bound = maxQueuedBytes.load(std::memory_order_relaxed);
  std::lock_guard lock(thisLock);
  if (bytes > bound || queuedBytes_ > bound - bytes) {
    ++dropped_;
    return;
  }
  if (dropped_ > 0) QueueDropLine();  // the gap is just before this entry
  queuedBytes_ += bytes;
  LogQueue.push_back(std::move(entry));
}

void AsyncLogFile::QueueDropLine() {
  std::string line = kWarningColor + std::string("LogQueue full: ") + std::to_string(dropped_) + " entries dropped</color>\n";
  queuedBytes_ += line.size() + 1;
  LogQueue.push_back(std::move(line));
  dropped_ = 0;
}

bool AsyncLogFile::RotateIfDue(std::int32_t maxLines) {
  std::string from;
  {
    std::lock_guard lock(thisLock);
    maxLines_ = maxLines;
    if (!running_ || asyncWriteCounter_ < std::max(maxLines, 1)) return false;
    from = _currentAsyncLogFilePath;
  }
  const std::string failure = StartNextFile(from);
  if (!failure.empty()) {
    warned_ = true;
    engine::Log::Warning("CreateNewLogFile exception:" + failure);
  }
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

AsyncLogFile::Taken AsyncLogFile::TakeQueued(std::size_t chunk, std::string& current) {
  std::deque<std::string> batch;
  {
    std::lock_guard lock(thisLock);
    current = _currentAsyncLogFilePath;
    // Drops with nothing queued after them: the line goes after everything queued.
    if (dropped_ > 0) QueueDropLine();
    if (LogQueue.empty()) return Taken::nothing;
    const std::int64_t room = std::int64_t{std::max(maxLines_, 1)} - asyncWriteCounter_;
    if (current.empty() || room <= 0) return Taken::needsFile;
    const std::size_t take = std::min({static_cast<std::size_t>(room), chunk, LogQueue.size()});
    if (take == LogQueue.size()) {
      batch.swap(LogQueue);
    } else {
      for (std::size_t i = 0; i < take; ++i) {
        batch.push_back(std::move(LogQueue.front()));
        LogQueue.pop_front();
      }
    }
    asyncWriteCounter_ += static_cast<std::int32_t>(take);
  }
  bufferPath_ = current;
  std::size_t bytes = 0;
  for (const auto& entry : batch) bytes += entry.size() + 1;
  _logBuff.reserve(bytes);
  entryEnds_.reserve(batch.size());
  for (const auto& entry : batch) {
    _logBuff.append(entry).push_back('\n');
    entryEnds_.push_back(_logBuff.size());
  }
  return Taken::entries;
}

void AsyncLogFile::ReleaseWritten(std::size_t bytes) {
  if (bytes == 0) return;
  _logBuff.erase(0, bytes);
  entryEnds_.erase(entryEnds_.begin(), std::upper_bound(entryEnds_.begin(), entryEnds_.end(), bytes));
  for (auto& end : entryEnds_) end -= bytes;
  std::lock_guard lock(thisLock);
  queuedBytes_ -= bytes;
}

bool AsyncLogFile::WriteBuffered() {
  const char* path = bufferPath_.c_str();
  // A file is made with its first entry, so a full disk leaves no empty file behind.
  bool created = false;
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ignored;
    fs::create_directories(fs::path(bufferPath_).parent_path(), ignored);  // someone may have removed the folder
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  int error = fd >= 0 ? 0 : errno;
  const off_t start = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  std::size_t done = 0;
  while (fd >= 0 && done < _logBuff.size()) {
    const ssize_t n = ::write(fd, _logBuff.data() + done, _logBuff.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool written = fd >= 0 && done == _logBuff.size();
  if (!written && done > 0 && start >= 0) {
    // Only whole entries stay: a partly written one is cut off and written again whole. Should the
    // cut fail, its rest follows it into this same file.
    const auto whole = std::upper_bound(entryEnds_.begin(), entryEnds_.end(), done);
    const std::size_t kept = whole == entryEnds_.begin() ? 0 : *(whole - 1);
    if (::ftruncate(fd, start + static_cast<off_t>(kept)) == 0) done = kept;
  }
  if (fd >= 0) ::close(fd);
  if (created && done == 0) ::unlink(path);
  if (!written) {
    ReleaseWritten(done);
    WarnOnce("AsyncWriteLog exception:" + bufferPath_ + ": " + std::strerror(error));
    return false;
  }
  ReleaseWritten(done);
  warned_ = false;
  return true;
}

void AsyncLogFile::WriteQueued(std::size_t chunk, Clock::time_point deadline) {
  while (true) {
    if (_logBuff.empty()) {
      std::string current;
      const Taken taken = TakeQueued(chunk, current);
      if (taken == Taken::nothing) return;
      if (taken == Taken::needsFile) {
        const std::string failure = StartNextFile(current);
        if (failure.empty()) continue;
        WarnOnce("CreateNewLogFile exception:" + failure);
        if (current.empty()) return;  // no file at all: the next wake-up tries again
        continue;                     // the previous file goes on
      }
    }
    if (!WriteBuffered() || Clock::now() >= deadline) return;
  }
}

void AsyncLogFile::RunningAsyncWritingLog() {
  BecomeLogThread();
  while (true) {
    {
      std::unique_lock lock(thisLock);
      if (wake_.wait_for(lock, kWakeInterval, [this] { return stopping_; })) break;
    }
    WriteQueued(std::numeric_limits<std::size_t>::max(), Clock::time_point::max());
  }
  // Stopping: what was queued before the stop still reaches the file, within a time budget. A file
  // that cannot be written now is not retried: the app is going away.
  WriteQueued(kStopFlushChunk, Clock::now() + kStopFlushBudget);
}

}  // namespace Zelvane::Debuger
