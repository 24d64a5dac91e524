// The asynchronous log file: producing threads queue display forms as text in blocks of a fixed
// size, reused once written, and a background thread named "LogThread", at the lowest priority,
// wakes ten times a second, and at once for a full block, and appends what is queued to the current
// file, one opening per file's worth and one write per block; nothing is allocated per entry.
// Producers do not contend: each thread fills a block of its own, under a lock only the writer
// shares at its wake-ups; a full block joins the queue, and the writer takes the partly filled ones
// after it. A thread's entries keep their order; those of different threads interleave by blocks. A
// file takes at most `maxLines` entries: once it has them, the frame update starts the next file,
// or the writer does when it has more to write first. Entries taken for a file are written to that
// file, whole: when a write fails part way (a full disk), what did not fit is cut off and written
// again, whole, when the disk has room. The text waiting for the file is bounded; past the bound
// entries are dropped, counted, and the file says how many where they are missing. Threads reserve
// room under the bound a slice at a time (taken back at the writer's wake-ups), so with several
// threads an entry may be dropped while others hold up to a slice each unfilled; one thread alone
// drops exactly past the bound. The folder is pruned to the 10 newest files whenever it holds more
// than 50. Stopping writes what is still queued first, on the stopping thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace Zelvane::Debuger {

/// The log file of one console.
class AsyncLogFile {
 public:
  /// Files that a folder may hold before starting a file prunes it.
  static constexpr std::size_t kMaxFilesInFolder = 50;
  /// Files that pruning keeps, the newest.
  static constexpr std::size_t kFilesKeptByPruning = 10;
  /// Entries a file takes until the frame update passes the console's own figure.
  static constexpr std::int32_t kDefaultMaxLines = 20000;
  /// Bytes of entries (with their line feeds) that may wait for the file, queued or taken and not
  /// yet written, across all files of one writer; past it new entries are dropped and counted.
  static inline std::atomic<std::size_t> maxQueuedBytes{std::size_t{64} << 20};

  /// Writes into `folder` (created when the first file starts), `maxLines` entries a file.
  explicit AsyncLogFile(std::filesystem::path folder, std::int32_t maxLines = kDefaultMaxLines);
  /// Stops the writer (writing what is queued).
  ~AsyncLogFile();
  AsyncLogFile(const AsyncLogFile&) = delete;
  AsyncLogFile& operator=(const AsyncLogFile&) = delete;

  /// The app's log folder: "Log" in the persistent data folder, or "../Log" from the data folder
  /// inside the engine's editor.
  static std::filesystem::path DefaultFolder();

  /// Starts a file and the "LogThread" writer; a second call does nothing.
  void StartAsyncWriteLog();
  /// Writes what is queued (on the calling thread, for about one second at most), then ends the
  /// writer; the rest is dropped.
  void StopAsyncWriteLog();
  /// Starts a new file; on failure writes a warning to the engine's log and keeps the previous one.
  void CreateNewLogFile();
  /// Queues one entry (a display form; the file gets it followed by a line feed), or counts it as
  /// dropped when the queue is at `maxQueuedBytes`. Never waits for the file nor for other
  /// producing threads.
  void AddToAsyncWriteBuff(std::string_view displayForm);
  /// The frame update's rotation check: once `maxLines` entries were taken, resets the count and
  /// starts a new file. Returns whether it did. The writer keeps to the latest `maxLines`.
  bool RotateIfDue(std::int32_t maxLines);

  /// The folder, created if missing and pruned when it holds too many files; raises on failure.
  std::filesystem::path logFolder();
  /// A new file's path in the folder, named by the local time; a name already taken (several files
  /// in one second) gets "_1", "_2", … before ".log".
  std::filesystem::path logPath();
  /// The file being written; empty before the first.
  std::string currentAsyncLogFilePath() const;
  /// Whether the writer runs.
  bool isAsyncWritingLog() const;
  /// Entries taken for the current file.
  std::int32_t asyncWriteCounter() const;

 private:
  enum class Taken { nothing, entries, needsFile };
  /// What a writing pass takes: full blocks only, everything, or everything once more at the stop
  /// (a file's worth at a time within a time budget, a file that fails not retried).
  enum class Pass { fullBlocks, all, stop };
  using Clock = std::chrono::steady_clock;
  /// Entries, each with its line feed, and where each ends.
  struct Block {
    std::string text;
    std::vector<std::size_t> ends;
  };
  /// A producing thread's own: the block it fills and the room under the bound it has reserved.
  struct alignas(64) Slot {
    std::mutex lock;  // the thread's, and the writer's when it takes the block
    Block block;
    std::size_t credit = 0;  // bytes reserved and not yet filled
  };

  void RunningAsyncWritingLog();
  /// Writes what is queued, a file's worth at a time, until it is all written, a write fails, the
  /// stop's budget is spent, or a stop is asked of the writer thread. The caller holds writeLock_.
  void WriteQueued(Pass pass);
  /// Moves up to `chunk` queued entries, no more than the current file still takes, into `_logBuff`;
  /// `current` is the file they are for, or the one that needs a successor. With `collect`, the
  /// threads' partly filled blocks are queued first.
  Taken TakeQueued(std::size_t chunk, std::string& current, bool collect);
  /// Appends `_logBuff` to its file; false (the unwritten entries kept) when the file cannot be
  /// written. With `yieldToStop`, a stop ends it after the block being written.
  bool WriteBuffered(bool yieldToStop);
  /// Forgets the first `blocks` of `_logBuff` and `bytes` of the next, which are in the file.
  void ReleaseWritten(std::size_t blocks, std::size_t bytes);
  /// Starts the next file unless another thread did since the current one was `from`; the failure's
  /// message, or empty.
  std::string StartNextFile(const std::string& from);
  /// The calling thread's slot, made on its first entry.
  Slot& OwnSlot();
  /// Reserves room for `bytes` more than `slot` holds in credit; false past the bound. Slot's lock held.
  bool Reserve(Slot& slot, std::size_t bytes);
  /// Appends an entry and its line feed to the slot's block, handing the block over when full.
  void Append(Slot& slot, std::unique_lock<std::mutex>& own, std::string_view text);
  /// Queues the slot's block if it cannot take `bytes` more and gives the slot one that can.
  void Refill(Slot& slot, std::size_t bytes);
  /// Moves a block's entries to the end of the queue, leaving it empty; thisLock held.
  void QueueBlock(Block& block);
  /// Moves every thread's entries to the queue and takes back the room they reserved; thisLock held.
  void CollectSlots();
  void WarnOnce(const std::string& text);

  const std::filesystem::path folder_;
  mutable std::mutex thisLock;  // everything up to the writer's own fields
  std::condition_variable wake_;
  std::deque<Block> LogQueue;
  std::size_t queuedEntries_ = 0;   // in LogQueue
  std::vector<Block> spareBlocks_;  // written, for the queue to fill again
  std::string _currentAsyncLogFilePath;
  std::int32_t asyncWriteCounter_ = 0;
  std::int32_t maxLines_;
  std::vector<std::pair<std::thread::id, std::shared_ptr<Slot>>> slots_;  // one a producing thread
  // Bytes in blocks (the threads', LogQueue's and `_logBuff`'s) and reserved by threads for theirs.
  std::atomic<std::size_t> queuedBytes_{0};
  std::atomic<std::uint64_t> dropped_{0};  // since the last line that said so
  const std::uint64_t id_;                 // tells threads' cached slots of an earlier file apart
  std::atomic<bool> stopping_{false};      // written under thisLock
  bool blockQueued_ = false;               // a full block joined LogQueue since the writer last woke
  bool running_ = false;
  // The writer's own, or the stopping thread's (whoever holds writeLock_): whole entries taken and
  // not yet written, and their file.
  std::mutex writeLock_;
  std::deque<Block> _logBuff;
  std::string bufferPath_;
  std::atomic<bool> warned_{false};  // one warning per run of failures
  std::thread logThread;
};

}  // namespace Zelvane::Debuger
