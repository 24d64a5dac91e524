#include "Debuger/AsyncLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <type_traits>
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
// Written segments and index pages, up to a few, are kept for reuse.
constexpr std::size_t kSpareSegments = 2;
constexpr std::size_t kSparePages = 8;

/// The line that says how many entries are missing where it stands.
std::string DropLine(std::uint64_t dropped) {
  return kWarningColor + std::string("LogQueue full: ") + std::to_string(dropped) + " entries dropped</color>\n";
}

/// The smallest power of two that is at least `count`.
std::size_t PowerOfTwoAtLeast(std::uint64_t count) {
  std::size_t power = 1;
  while (power < count) power <<= 1;
  return power;
}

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

/// Gives the calling thread its name and the lowest priority of the normal class (nice 19). Not
/// the idle class: a game keeps its processors busy, and an idle-class writer then waits for
/// seconds at a time, so the queue fills to its bound and drops entries, and a stop waits for it.
void BecomeLogThread() {
  pthread_setname_np(pthread_self(), "LogThread");
  setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

}  // namespace

engine::RunSetting<std::size_t> AsyncLogFile::maxQueuedBytes{"AsyncLogFile::maxQueuedBytes", std::size_t{64} << 20};

// ---- The ring's pieces ------------------------------------------------------------------------

template <class Piece>
AsyncLogFile::PieceRing<Piece>::PieceRing(std::size_t pieces, std::size_t length, std::size_t spares)
    : mask_(pieces - 1), length_(length), spares_(spares), table_(std::make_unique<std::atomic<Piece*>[]>(pieces)) {
  for (std::size_t i = 0; i < pieces; ++i) table_[i].store(nullptr, std::memory_order_relaxed);
}

template <class Piece>
AsyncLogFile::PieceRing<Piece>::~PieceRing() {
  for (std::size_t i = 0; i <= mask_; ++i) Free(table_[i].load(std::memory_order_relaxed));
  for (Piece* piece : spare_) Free(piece);
}

template <class Piece>
Piece* AsyncLogFile::PieceRing<Piece>::Make() {
  {
    std::lock_guard lock(spareLock_);
    if (!spare_.empty()) {
      Piece* piece = spare_.back();
      spare_.pop_back();
      return piece;
    }
  }
  // Index pages start as zeros (nothing committed). Text needs no filling; a segment is one huge
  // page where the system has them: a burst that outruns the writer then faults in a page per
  // segment, not one per 4 KiB, which otherwise costs more than copying the entries in.
  if constexpr (std::is_same_v<Piece, char>) {
    void* segment = std::aligned_alloc(kSegmentBytes, length_);
    if (segment == nullptr) throw std::bad_alloc();
    ::madvise(segment, length_, MADV_HUGEPAGE);
    return static_cast<Piece*>(segment);
  } else {
    return std::make_unique<Piece[]>(length_).release();
  }
}

template <class Piece>
void AsyncLogFile::PieceRing<Piece>::Free(Piece* piece) {
  if constexpr (std::is_same_v<Piece, char>) {
    std::free(piece);
  } else {
    delete[] piece;
  }
}

template <class Piece>
Piece* AsyncLogFile::PieceRing<Piece>::At(std::uint64_t number) {
  std::atomic<Piece*>& slot = table_[number & mask_];
  // A reserved position's slot is empty or holds its own piece: the piece that used it a lap
  // before was given back before the room was released.
  Piece* piece = slot.load(std::memory_order_acquire);
  if (piece != nullptr) return piece;
  Piece* made = Make();
  if (slot.compare_exchange_strong(piece, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
  std::lock_guard lock(spareLock_);  // another thread made it first
  spare_.push_back(made);
  return piece;
}

template <class Piece>
void AsyncLogFile::PieceRing<Piece>::Release(std::uint64_t number, bool clear) {
  Piece* piece = table_[number & mask_].exchange(nullptr, std::memory_order_acq_rel);
  if (piece == nullptr) return;
  {
    std::lock_guard lock(spareLock_);
    if (spare_.size() < spares_) {
      if (clear) std::memset(piece, 0, length_ * sizeof(Piece));
      spare_.push_back(piece);
      return;
    }
  }
  Free(piece);
}

// ---- The file ---------------------------------------------------------------------------------

namespace {
std::uint64_t BoundOf(std::size_t setting) {
  return std::min<std::uint64_t>(setting, AsyncLogFile::kMaxQueuedBytesLimit);
}
}  // namespace

AsyncLogFile::AsyncLogFile(std::filesystem::path folder, std::int32_t maxLines)
    : folder_(std::move(folder)),
      limit_(BoundOf(maxQueuedBytes)),
      hardLimit_(limit_ + kSegmentBytes),
      // Whatever is queued spans at most this many segments (and index pages: an entry has at
      // least its line feed), one more for the one partly written and one for a position's lap.
      segments_(PowerOfTwoAtLeast(hardLimit_ / kSegmentBytes + 3), kSegmentBytes, kSpareSegments),
      index_(PowerOfTwoAtLeast(hardLimit_ / kPageEntries + 3), kPageEntries, kSparePages),
      maxLines_(maxLines) {}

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
  fs::path path = folder / (stem + ".log");
  // Created here, so that no other writer (another app, this one a moment later) takes the name
  // between its choice and the first entry.
  for (int n = 1;; ++n) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      throw fs::filesystem_error("cannot create the log file", path, std::error_code(errno, std::generic_category()));
    path = folder / (stem + "_" + std::to_string(n) + ".log");
  }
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
  if (_currentAsyncLogFilePath != from) {  // the other thread started one meanwhile
    if (!next.empty()) ::unlink(next.c_str());
    return {};
  }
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
  {
    // Written by the stopping thread itself, after the segment the writer may be writing: a thread
    // that waited for a writer at the lowest priority would wait as long as anything else keeps
    // the processors busy.
    std::lock_guard writing(writeLock_);
    WriteQueued(true);
  }
  if (logThread.joinable()) logThread.join();
  // What the budget left, and what a file could not take, is dropped.
  std::lock_guard writing(writeLock_);
  AwaitReserved(Clock::now() + kStopFlushBudget);
  std::uint64_t bytes = 0;
  const std::uint64_t entries = Committed(std::numeric_limits<std::uint64_t>::max(), bytes);
  takenPos_ += bytes;
  takenSeq_ += entries;
  ReleaseTaken(takenPos_ - writtenPos_, takenSeq_ - writtenSeq_);
  partial_ = 0;
  dropped_ = 0;
  std::lock_guard lock(thisLock);
  running_ = false;
  // A file that got nothing (a full disk all along) is not left behind.
  struct stat info {};
  const char* current = _currentAsyncLogFilePath.c_str();
  if (!_currentAsyncLogFilePath.empty() && ::stat(current, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
    ::unlink(current);
}

// ---- Producing --------------------------------------------------------------------------------

bool AsyncLogFile::Reserve(std::uint64_t bytes, std::uint32_t entries, std::uint64_t limit, std::uint64_t& at) {
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  // Acquired: the pieces behind the released room were given back before it was released.
  const auto released = static_cast<std::uint32_t>(released_.load(std::memory_order_acquire));
  while (true) {
    const auto position = static_cast<std::uint32_t>(head);
    const std::uint64_t queued = static_cast<std::uint32_t>(position - released);
    if (queued + bytes > limit) return false;
    const auto index = static_cast<std::uint32_t>(head >> 32) + entries;
    const std::uint64_t next =
        (std::uint64_t{index} << 32) | static_cast<std::uint32_t>(position + static_cast<std::uint32_t>(bytes));
    if (head_.compare_exchange_weak(head, next, std::memory_order_relaxed)) {
      at = head;
      return true;
    }
  }
}

void AsyncLogFile::Place(std::uint32_t position, std::uint32_t index, std::string_view text) {
  const std::uint64_t bytes = text.size() + 1;
  std::uint64_t at = position;
  const std::uint64_t end = at + bytes;
  while (!text.empty()) {
    char* segment = segments_.At(at / kSegmentBytes);
    const std::uint64_t offset = at % kSegmentBytes;
    const std::size_t piece = std::min<std::uint64_t>(text.size(), kSegmentBytes - offset);
    std::memcpy(segment + offset, text.data(), piece);
    text.remove_prefix(piece);
    at += piece;
  }
  segments_.At(at / kSegmentBytes)[at % kSegmentBytes] = '\n';
  std::uint32_t* page = index_.At(index / kPageEntries);
  std::atomic_ref(page[index % kPageEntries]).store(static_cast<std::uint32_t>(bytes), std::memory_order_release);
  // A filled segment wakes the writer at once: written while producers fill the next, it comes
  // back as a spare, so a burst reuses a few segments instead of faulting in fresh memory for all.
  if (position / kSegmentBytes != end / kSegmentBytes) NotifySegmentFilled();
}

void AsyncLogFile::NotifySegmentFilled() {
  {
    std::lock_guard lock(thisLock);
    segmentFilled_ = true;
  }
  wake_.notify_one();
}

void AsyncLogFile::AddToAsyncWriteBuff(std::string_view displayForm) {
  const std::uint64_t bytes = displayForm.size() + 1;
  std::uint64_t at = 0;
  if (dropped_.load(std::memory_order_relaxed) == 0) [[likely]] {
    if (Reserve(bytes, 1, limit_, at)) {
      Place(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32), displayForm);
    } else {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
    return;
  }
  // The gap is just before this entry, if it fits with the line that says so.
  const std::uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
  if (dropped == 0) return AddToAsyncWriteBuff(displayForm);  // another thread said so
  const std::string line = DropLine(dropped);
  if (!Reserve(line.size() + 1 + bytes, 2, limit_, at)) {
    dropped_.fetch_add(dropped + 1, std::memory_order_relaxed);
    return;
  }
  Place(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32), line);
  Place(static_cast<std::uint32_t>(at + line.size() + 1), static_cast<std::uint32_t>(at >> 32) + 1, displayForm);
}

bool AsyncLogFile::QueueDropLine(std::uint64_t dropped) {
  const std::string line = DropLine(dropped);
  std::uint64_t at = 0;
  if (!Reserve(line.size() + 1, 1, hardLimit_, at)) return false;
  Place(static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(at >> 32), line);
  return true;
}

// ---- Writing ----------------------------------------------------------------------------------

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

std::uint64_t AsyncLogFile::Committed(std::uint64_t most, std::uint64_t& bytes) {
  // Only up to what was reserved when asked: a page beyond may not exist yet.
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  const std::uint64_t reserved = static_cast<std::uint32_t>((head >> 32) - static_cast<std::uint32_t>(takenSeq_));
  most = std::min(most, reserved);
  bytes = 0;
  std::uint64_t entries = 0;
  while (entries < most) {
    const std::uint64_t seq = takenSeq_ + entries;
    std::uint32_t* page = index_.At(seq / kPageEntries);
    const std::uint64_t inPage = std::min(most - entries, kPageEntries - seq % kPageEntries);
    for (std::uint64_t i = seq % kPageEntries, end = i + inPage; i < end; ++i) {
      const std::uint32_t length = std::atomic_ref(page[i]).load(std::memory_order_acquire);
      if (length == 0) return entries;  // reserved, not yet committed
      bytes += length;
      ++entries;
    }
  }
  return entries;
}

void AsyncLogFile::AwaitReserved(Clock::time_point deadline) {
  const std::uint64_t reserved = head_.load(std::memory_order_acquire) >> 32;
  const auto outstanding = [&] { return static_cast<std::uint32_t>(reserved - static_cast<std::uint32_t>(takenSeq_)); };
  std::uint64_t bytes = 0;
  // An entry being copied in is committed within moments; its thread may have to be scheduled first.
  while (Committed(outstanding(), bytes) < outstanding() && Clock::now() < deadline) std::this_thread::yield();
}

AsyncLogFile::Taken AsyncLogFile::TakeQueued(std::size_t chunk, std::string& current) {
  std::uint64_t bytes = 0;
  const std::uint64_t available = Committed(chunk, bytes);
  std::lock_guard lock(thisLock);
  current = _currentAsyncLogFilePath;
  if (available == 0) return Taken::nothing;
  const std::int64_t room = std::int64_t{std::max(maxLines_, 1)} - asyncWriteCounter_;
  if (current.empty() || room <= 0) return Taken::needsFile;
  const std::uint64_t take = std::min<std::uint64_t>(static_cast<std::uint64_t>(room), available);
  if (take < available) Committed(take, bytes);
  asyncWriteCounter_ += static_cast<std::int32_t>(take);
  takenPos_ += bytes;
  takenSeq_ += take;
  bufferPath_ = current;
  return Taken::entries;
}

void AsyncLogFile::ReleaseTaken(std::uint64_t bytes, std::uint64_t entries) {
  const std::uint64_t pos = writtenPos_ + bytes;
  const std::uint64_t seq = writtenSeq_ + entries;
  for (std::uint64_t segment = writtenPos_ / kSegmentBytes; segment < pos / kSegmentBytes; ++segment)
    segments_.Release(segment, false);
  for (std::uint64_t page = writtenSeq_ / kPageEntries; page < seq / kPageEntries; ++page) index_.Release(page, true);
  writtenPos_ = pos;
  writtenSeq_ = seq;
  released_.store(pos, std::memory_order_release);
}

bool AsyncLogFile::WriteTaken(bool yieldToStop) {
  const char* path = bufferPath_.c_str();
  // The file is made when it is started; made again here only if it was removed meanwhile, and
  // then with its first entry, so a full disk leaves no empty file behind.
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
  const std::uint64_t total = takenPos_ - writtenPos_;
  std::uint64_t done = 0;
  bool written = fd >= 0;
  while (written && done < total) {
    if (yieldToStop && done > 0 && stopping_.load(std::memory_order_relaxed)) break;
    const std::uint64_t at = writtenPos_ + done;
    const std::uint64_t piece = std::min(total - done, kSegmentBytes - at % kSegmentBytes);
    const char* text = segments_.At(at / kSegmentBytes) + at % kSegmentBytes;
    const ssize_t n = ::write(fd, text, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      written = false;
      break;
    }
    done += static_cast<std::uint64_t>(n);
  }
  // Only whole entries stay: a partly written one is cut off and written again whole. Should the
  // cut fail, its rest follows it into this same file.
  std::uint64_t kept = done;
  std::uint64_t entries = takenSeq_ - writtenSeq_;
  if (done < total) kept = entries = 0;
  for (std::uint64_t seq = writtenSeq_; done < total && seq < takenSeq_; ++seq) {
    const std::uint64_t length =
        index_.At(seq / kPageEntries)[seq % kPageEntries] - (seq == writtenSeq_ ? partial_ : 0);
    if (kept + length > done) break;
    kept += length;
    ++entries;
  }
  std::uint64_t partial = 0;
  if (kept < done && !(start >= 0 && ::ftruncate(fd, start + static_cast<off_t>(kept)) == 0)) {
    partial = done - kept + (entries == 0 ? partial_ : 0);
    kept = done;
  }
  if (fd >= 0) ::close(fd);
  if (created && kept == 0) ::unlink(path);
  ReleaseTaken(kept, entries);
  partial_ = partial;
  if (!written) {
    WarnOnce("AsyncWriteLog exception:" + bufferPath_ + ": " + std::strerror(error));
    return false;
  }
  if (done < total) return true;  // a stop came
  warned_ = false;
  return true;
}

void AsyncLogFile::WriteQueued(bool stop) {
  const std::size_t chunk = stop ? kStopFlushChunk : std::numeric_limits<std::size_t>::max();
  const Clock::time_point deadline = stop ? Clock::now() + kStopFlushBudget : Clock::time_point::max();
  if (stop) AwaitReserved(deadline);
  // Drops with nothing queued after them yet: the line that counts them goes last.
  if (const std::uint64_t dropped = dropped_.exchange(0); dropped > 0 && !QueueDropLine(dropped))
    dropped_.fetch_add(dropped);
  while (stop || !stopping_.load(std::memory_order_relaxed)) {
    if (takenSeq_ == writtenSeq_) {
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
    if (!WriteTaken(!stop) || Clock::now() >= deadline) return;
  }
}

void AsyncLogFile::RunningAsyncWritingLog() {
  BecomeLogThread();
  auto wakeAt = Clock::now() + kWakeInterval;
  while (true) {
    {
      std::unique_lock lock(thisLock);
      wake_.wait_until(lock, wakeAt, [this] { return stopping_ || segmentFilled_; });
      if (stopping_) return;  // the stopping thread writes the rest
      segmentFilled_ = false;
    }
    if (Clock::now() >= wakeAt) wakeAt = Clock::now() + kWakeInterval;
    std::lock_guard writing(writeLock_);
    WriteQueued(false);
  }
}

}  // namespace Zelvane::Debuger
