// The asynchronous log file: producing threads append display forms to one queue shared by all of
// them, and a background thread named "LogThread", at the lowest priority, wakes ten times a
// second, and at once when a block (256 KiB) of the queue fills, and appends what is queued to the
// current file, kept open while it is written, with one write per segment.
//
// The queue is a ring of text in segments of a fixed size, made on demand and reused once
// written, with an index of entry lengths beside it in pages. An entry is placed by one atomic
// addition that reserves its bytes and its index position together (after a look at the bound;
// room that a race took past the bound is given up as a hole the writer steps over), then copied
// in, then committed by storing its length. The writer takes the committed prefix: entries reach
// the file in the order of their reservations, which is the order the console appended them in
// (it appends under its message lock), whatever threads logged them. No lock is taken and no
// thread-local state is looked up per entry, and nothing is allocated per entry; producers never
// wait for the file nor for each other.
//
// A file takes at most `maxLines` entries: once it has them, the frame update starts the next
// file, or the writer does when it has more to write first. Entries taken for a file are written
// to that file, whole: when a write fails part way (a full disk), what did not fit is cut off and
// written again, whole, when the disk has room. The text waiting for the file is bounded; past
// the bound entries are dropped, counted, and the file says how many where they are missing. A
// file's name is taken when it is started: the file is created then, exclusively, so two writers
// in one folder (two apps, or two runs in one second) never share one; a file still empty when
// writing stops is removed. The folder is pruned to the 10 newest files whenever it holds more
// than 50. Stopping writes what is still queued first, on the stopping thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Main/InternalExport.h"
#include "engine/RunSetting.h"

namespace Zelvane::Debuger {

/// The log file of one console.
class LAUNCHER_SHELL_INTERNAL_API AsyncLogFile {
 public:
  /// Files that a folder may hold before starting a file prunes it.
  static constexpr std::size_t kMaxFilesInFolder = 50;
  /// Files that pruning keeps, the newest.
  static constexpr std::size_t kFilesKeptByPruning = 10;
  /// Entries a file takes until the frame update passes the console's own figure.
  static constexpr std::int32_t kDefaultMaxLines = 20000;
  /// The largest bound on queued text.
  static constexpr std::size_t kMaxQueuedBytesLimit = std::size_t{1} << 30;
  /// Bytes of entries (with their line feeds) that may wait for the file, queued or taken and not
  /// yet written, across all files of one writer; past it new entries are dropped and counted.
  /// Read when a log file is made; at most `kMaxQueuedBytesLimit`.
  static engine::RunSetting<std::size_t> maxQueuedBytes;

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
  /// producing threads. Entries of calls that do not overlap are written in the order of the calls.
  void AddToAsyncWriteBuff(std::string_view displayForm);
  /// The frame update's rotation check: once `maxLines` entries were taken, resets the count and
  /// starts a new file. Returns whether it did. The writer keeps to the latest `maxLines`.
  bool RotateIfDue(std::int32_t maxLines);

  /// The folder, created if missing and pruned when it holds too many files; raises on failure.
  std::filesystem::path logFolder();
  /// A new file in the folder, named by the local time and created empty, exclusively: a name
  /// already taken (several files in one second, or another writer's) gets "_1", "_2", … before
  /// ".log". Raises when the file cannot be created.
  std::filesystem::path logPath();
  /// The file being written; empty before the first.
  std::string currentAsyncLogFilePath() const;
  /// Whether the writer runs.
  bool isAsyncWritingLog() const;
  /// Entries taken for the current file.
  std::int32_t asyncWriteCounter() const;

 private:
  enum class Taken { nothing, entries, needsFile };
  using Clock = std::chrono::steady_clock;
  /// Bytes of text in a segment of the ring, and entries in a page of its index.
  static constexpr std::uint64_t kSegmentBytes = std::uint64_t{2} << 20;
  static constexpr std::uint64_t kPageEntries = std::uint64_t{1} << 14;

  /// A table of pieces (segments or index pages) reached by position, made on demand by whoever
  /// first needs one and given back once all of it is written; a few are kept for reuse.
  template <class Piece>
  class PieceRing {
   public:
    PieceRing(std::size_t pieces, std::size_t length, std::size_t spares);
    ~PieceRing() {
      for (std::size_t i = 0; i <= mask_; ++i) Free(table_[i].load(std::memory_order_relaxed));
      for (Piece* piece : spare_) Free(piece);
    }
    PieceRing(const PieceRing&) = delete;
    PieceRing& operator=(const PieceRing&) = delete;
    /// The piece `number` (counted from the ring's start), made if missing.
    Piece* At(std::uint64_t number) {
      // A reserved position's slot is empty or holds its own piece: the piece that used it a lap
      // before was given back before the room was released.
      Piece* piece = table_[number & mask_].load(std::memory_order_acquire);
      return piece != nullptr ? piece : Made(number);
    }
    /// Gives back the piece `number`, `clear` first when it is kept for reuse.
    void Release(std::uint64_t number, bool clear);

   private:
    /// The piece `number`, made for an empty slot (or another thread's, made meanwhile).
    Piece* Made(std::uint64_t number);
    Piece* Make();
    static void Free(Piece* piece);
    const std::size_t mask_;
    const std::size_t length_;
    const std::size_t spares_;
    std::unique_ptr<std::atomic<Piece*>[]> table_;
    std::mutex spareLock_;  // once a piece
    std::vector<Piece*> spare_;
  };

  void RunningAsyncWritingLog();
  /// Writes what is queued, a file's worth at a time, until it is all written, a write fails, the
  /// stop's budget is spent, or a stop is asked of the writer thread. The caller holds writeLock_.
  void WriteQueued(bool stop);
  /// Takes up to `chunk` committed entries, no more than the current file still takes; `current`
  /// is the file they are for, or the one that needs a successor.
  Taken TakeQueued(std::size_t chunk, std::string& current);
  /// Appends the taken entries to their file; false (the unwritten entries kept) when the file
  /// cannot be written. With `yieldToStop`, a stop ends it after the segment being written.
  bool WriteTaken(bool yieldToStop);
  /// Forgets the taken entries before the one reserved at `upTo`, and `partial` bytes of that one,
  /// which are in the file (or dropped).
  void ReleaseTaken(std::uint64_t upTo, std::uint64_t partial);
  /// Closes the file kept open for writing.
  void CloseFile();
  /// Starts the next file unless another thread did since the current one was `from`; the failure's
  /// message, or empty.
  std::string StartNextFile(const std::string& from);
  /// Reserves `bytes` for `entries` entries (one atomic addition to `head_`) if the queue stays
  /// within `limit`; `at` is the word the reservation started from.
  bool Reserve(std::uint64_t bytes, std::uint32_t entries, std::uint64_t limit, std::uint64_t& at);
  /// Copies an entry and its line feed in where the reservation word `word` says and commits it;
  /// the word of the entry after it.
  std::uint64_t Place(std::uint64_t word, std::string_view text);
  /// Queues the line that says how many entries were dropped, past the bound but within the
  /// ring's spare room; false when even that is full (the count then waits).
  bool QueueDropLine(std::uint64_t dropped);
  /// Entries committed from `taken_` on, up to `most` and up to room given up; `end` is the word
  /// after them.
  std::uint64_t Committed(std::uint64_t most, std::uint64_t& end);
  /// Steps over room given up at `taken_` (nothing is taken and not yet written).
  void SkipHoles();
  /// The committed length at an index position (0: not yet committed).
  std::uint32_t LengthAt(std::uint32_t index);
  /// Waits (within `deadline`) until every entry reserved so far is committed.
  void AwaitReserved(Clock::time_point deadline);
  void NotifySegmentFilled();
  void WarnOnce(const std::string& text);

  const std::filesystem::path folder_;
  const std::uint64_t limit_;      // the bound on queued text
  const std::uint64_t hardLimit_;  // the bound with room for drop lines
  PieceRing<char> segments_;
  PieceRing<std::uint32_t> index_;  // entry lengths with their line feeds; 0: not yet committed
  // The reservation word: the sum of every reservation's entries times 2^32 plus its bytes. Its low
  // half is the next text position (modulo 2^32), its high half the next index position (which
  // skips one where the text position wraps).
  alignas(64) std::atomic<std::uint64_t> head_{0};
  alignas(64) std::atomic<std::uint32_t> released_{0};  // the text position up to which all is written or dropped
  std::atomic<std::uint64_t> dropped_{0};               // since the last line that said so

  std::mutex startLock_;                    // held while a file is started
  std::mutex nameLock_;                     // the last name taken:
  std::string lastStem_;                    // its time
  int lastSuffix_ = 0;                      // and its "_N" (0: none)
  alignas(64) mutable std::mutex thisLock;  // the file's fields and the writer's wake-up
  std::condition_variable wake_;
  std::string _currentAsyncLogFilePath;
  std::int32_t asyncWriteCounter_ = 0;
  std::int32_t maxLines_;
  std::atomic<bool> stopping_{false};       // written under thisLock
  std::atomic<bool> segmentFilled_{false};  // since the writer last woke
  bool running_ = false;
  // The writer's own, or the stopping thread's (whoever holds writeLock_): the entries taken and
  // not yet written, [written, taken), and their file.
  std::mutex writeLock_;
  std::uint64_t written_ = 0;  // the reservation word of the first entry not yet written
  std::uint64_t taken_ = 0;    // and of the first not yet taken
  std::uint64_t partial_ = 0;  // bytes of the first entry not yet written that are in the file
  std::string bufferPath_;
  int fd_ = -1;                      // the file last written, kept open
  std::string fdPath_;               // and its name
  std::atomic<bool> warned_{false};  // one warning per run of failures
  std::thread logThread;
};

}  // namespace Zelvane::Debuger
