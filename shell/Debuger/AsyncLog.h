// The asynchronous log file: the main thread queues display forms, a background thread named
// "LogThread", at the lowest priority, wakes ten times a second, takes everything queued and
// appends it to the current file with one opening and one write. A new file starts when the frame
// update sees that `maxLines` entries were taken for the current one; the folder is pruned to the
// 10 newest files whenever it holds more than 50. Stopping writes what is still queued first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace Zelvane::Debuger {

/// The log file of one console.
class AsyncLogFile {
 public:
  /// Files that a folder may hold before starting a file prunes it.
  static constexpr std::size_t kMaxFilesInFolder = 50;
  /// Files that pruning keeps, the newest.
  static constexpr std::size_t kFilesKeptByPruning = 10;

  /// Writes into `folder` (created when the first file starts).
  explicit AsyncLogFile(std::filesystem::path folder);
  /// Stops the writer (writing what is queued).
  ~AsyncLogFile();
  AsyncLogFile(const AsyncLogFile&) = delete;
  AsyncLogFile& operator=(const AsyncLogFile&) = delete;

  /// The app's log folder: "Log" in the persistent data folder, or "../Log" from the data folder
  /// inside the engine's editor.
  static std::filesystem::path DefaultFolder();

  /// Starts a file and the "LogThread" writer; a second call does nothing.
  void StartAsyncWriteLog();
  /// Ends the writer after it wrote what was queued (for about one second at most); the rest is dropped.
  void StopAsyncWriteLog();
  /// Starts a new file; on failure writes a warning to the engine's log and keeps the previous one.
  void CreateNewLogFile();
  /// Queues one entry (a display form; the writer adds the line feed).
  void AddToAsyncWriteBuff(std::string_view displayForm);
  /// The frame update's rotation check: once `maxLines` entries were taken, resets the count and
  /// starts a new file. Returns whether it did.
  bool RotateIfDue(std::int32_t maxLines);

  /// The folder, created if missing and pruned when it holds too many files; raises on failure.
  std::filesystem::path logFolder();
  /// A new file's path in the folder, named by the local time.
  std::filesystem::path logPath();
  /// The file being written; empty before the first.
  std::string currentAsyncLogFilePath() const;
  /// Whether the writer runs.
  bool isAsyncWritingLog() const;
  /// Entries taken for the current file.
  std::int32_t asyncWriteCounter() const;

 private:
  void RunningAsyncWritingLog();
  /// Moves what is queued into `_logBuff`, at most `limit` entries; thisLock held.
  void TakeQueued(std::size_t limit);
  /// Appends `_logBuff` to the current file; false (the text kept) when the file cannot be written.
  bool WriteBuffered();
  void WarnOnce(const std::string& text);
  bool TryCreateNewLogFile(std::string& failure);

  const std::filesystem::path folder_;
  mutable std::mutex thisLock;  // LogQueue, asyncWriteCounter, the path, the stop flag
  std::condition_variable wake_;
  std::deque<std::string> LogQueue;
  std::string _currentAsyncLogFilePath;
  std::int32_t asyncWriteCounter_ = 0;
  bool stopping_ = false;
  bool running_ = false;
  std::string _logBuff;  // the writer's own
  std::atomic<bool> warned_{false};  // one warning per run of failures
  std::thread logThread;
};

}  // namespace Zelvane::Debuger
