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
constexpr std::size_t kStopFlushChunk = 100000;                 // entries per write while stopping
constexpr std::uint64_t kEntry = std::uint64_t{1} << 32;        // one index position in a reservation word
constexpr std::uint32_t kHole = std::uint32_t{1} << 31;         // in an index entry: room given up, not written
constexpr std::uint64_t kWakeBytes = std::uint64_t{256} << 10;  // queued text that wakes the writer
std::uint32_t TextAt(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
std::uint32_t IndexAt(std::uint64_t word) { return static_cast<std::uint32_t>(word >> 32); }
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
  // Counted from the listing alone: the times are read only when some file goes.
  std::vector<std::pair<std::int64_t, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.emplace_back(0, entry.path());
  if (files.size() <= AsyncLogFile::kMaxFilesInFolder) return;
  for (auto& file : files) file.first = CreationTime(file.second);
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
    : mask_(pieces - 1), length_(length), spares_(spares), table_(std::make_unique<std::atomic<Piece*>[]>(pieces)) {}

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
Piece* AsyncLogFile::PieceRing<Piece>::Made(std::uint64_t number) {
  std::atomic<Piece*>& slot = table_[number & mask_];
  Piece* piece = nullptr;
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
  // Within one second the names go on from this writer's last one: a burst that starts many files
  // tries each name once, not all taken ones again, and a name freed meanwhile (a removed file)
  // is not taken again by a file that would then sort before the ones started between.
  std::lock_guard naming(nameLock_);
  int n = stem == lastStem_ ? lastSuffix_ + 1 : 0;
  // Created here, so that no other writer (another app, this one a moment later) takes the name
  // between its choice and the first entry.
  for (;; ++n) {
    fs::path path = folder / (n == 0 ? stem + ".log" : stem + "_" + std::to_string(n) + ".log");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      ::close(fd);
      lastStem_ = stem;
      lastSuffix_ = n;
      return path;
    }
    if (errno != EEXIST)
      throw fs::filesystem_error("cannot create the log file", path, std::error_code(errno, std::generic_category()));
  }
}

std::string AsyncLogFile::StartNextFile(const std::string& from) {
  // One start at a time, and only by the first thread to find the file due: a name made and given
  // up again would be taken by a later file, which would then sort before the one between.
  std::lock_guard starting(startLock_);
  if (currentAsyncLogFilePath() != from) return {};  // the other thread started one meanwhile
  std::string next;
  std::string failure;
  try {
    next = logPath().string();
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::lock_guard lock(thisLock);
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
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  while (taken_ != head) {
    const std::uint32_t length = LengthAt(IndexAt(taken_));
    if (length == 0) break;  // still being copied in after the budget: it stays queued
    taken_ += kEntry + (length & ~kHole);
  }
  ReleaseTaken(taken_, 0);
  dropped_ = 0;
  CloseFile();
  std::lock_guard lock(thisLock);
  running_ = false;
  // A file that got nothing (a full disk all along) is not left behind.
  struct stat info {};
  const char* current = _currentAsyncLogFilePath.c_str();
  if (!_currentAsyncLogFilePath.empty() && ::stat(current, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
    ::unlink(current);
}

// ---- Producing --------------------------------------------------------------------------------

std::uint32_t AsyncLogFile::LengthAt(std::uint32_t index) {
  return std::atomic_ref(index_.At(index / kPageEntries)[index % kPageEntries]).load(std::memory_order_acquire);
}

bool AsyncLogFile::Reserve(std::uint64_t bytes, std::uint32_t entries, std::uint64_t limit, std::uint64_t& at) {
  // Acquired: the pieces behind the released room were given back before it was released.
  const auto queued = [this](std::uint64_t word) -> std::uint64_t {
    return static_cast<std::uint32_t>(TextAt(word) - released_.load(std::memory_order_acquire));
  };
  // A look first: past the bound nothing is reserved, so a stuck file's drops take no room. The
  // released position is read before the end it is compared with: read after, it may have moved
  // past an end that other threads moved on meanwhile, and the queue would look all but full.
  const std::uint32_t released = released_.load(std::memory_order_acquire);
  if (static_cast<std::uint32_t>(TextAt(head_.load(std::memory_order_relaxed)) - released) + bytes > limit)
    return false;
  at = head_.fetch_add(entries * kEntry + bytes, std::memory_order_relaxed);
  if (queued(at) + bytes <= limit) return true;
  // Others took the room meanwhile: it is given up as holes, which the writer steps over.
  std::uint64_t word = at;
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::uint64_t length = i == 0 ? bytes : 0;
    std::uint32_t* page = index_.At(IndexAt(word) / kPageEntries);
    std::atomic_ref(page[IndexAt(word) % kPageEntries])
        .store(static_cast<std::uint32_t>(length) | kHole, std::memory_order_release);
    word += kEntry + length;
  }
  return false;
}

std::uint64_t AsyncLogFile::Place(std::uint64_t word, std::string_view text) {
  const std::uint64_t bytes = text.size() + 1;
  const std::uint64_t position = TextAt(word);
  std::uint64_t at = position;
  if (position % kSegmentBytes + bytes <= kSegmentBytes) {  // most entries: within one segment
    char* segment = segments_.At(position / kSegmentBytes) + position % kSegmentBytes;
    if (!text.empty()) std::memcpy(segment, text.data(), text.size());
    segment[text.size()] = '\n';
    text = {};
    at = position + bytes;
  }
  while (!text.empty()) {
    char* segment = segments_.At(at / kSegmentBytes);
    const std::uint64_t offset = at % kSegmentBytes;
    const std::size_t piece = std::min<std::uint64_t>(text.size(), kSegmentBytes - offset);
    std::memcpy(segment + offset, text.data(), piece);
    text.remove_prefix(piece);
    at += piece;
  }
  if (at != position + bytes) segments_.At(at / kSegmentBytes)[at % kSegmentBytes] = '\n';
  std::uint32_t* page = index_.At(IndexAt(word) / kPageEntries);
  std::atomic_ref(page[IndexAt(word) % kPageEntries])
      .store(static_cast<std::uint32_t>(bytes), std::memory_order_release);
  // Each filled block wakes the writer at once: a burst is written while it is being queued, and
  // the segments written come back as spares, so it reuses a few instead of faulting in fresh
  // memory for all.
  if (position / kWakeBytes != (position + bytes) / kWakeBytes) NotifySegmentFilled();
  return word + kEntry + bytes;
}

void AsyncLogFile::NotifySegmentFilled() {
  // Without the lock, which the writer holds while it takes entries: a wake-up lost to a writer
  // about to wait costs at most its regular interval.
  if (!segmentFilled_.exchange(true, std::memory_order_relaxed)) wake_.notify_one();
}

void AsyncLogFile::AddToAsyncWriteBuff(std::string_view displayForm) {
  const std::uint64_t bytes = displayForm.size() + 1;
  std::uint64_t at = 0;
  if (dropped_.load(std::memory_order_relaxed) == 0) [[likely]] {
    if (Reserve(bytes, 1, limit_, at)) {
      Place(at, displayForm);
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
  Place(Place(at, line), displayForm);
}

bool AsyncLogFile::QueueDropLine(std::uint64_t dropped) {
  const std::string line = DropLine(dropped);
  std::uint64_t at = 0;
  if (!Reserve(line.size() + 1, 1, hardLimit_, at)) return false;
  Place(at, line);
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

std::uint64_t AsyncLogFile::Committed(std::uint64_t most, std::uint64_t& end) {
  // Only up to what was reserved when asked: a page beyond may not exist yet.
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  std::uint64_t word = taken_;
  std::uint64_t entries = 0;
  std::uint32_t pageNumber = 0;
  std::uint32_t* page = nullptr;
  for (; entries < most && word != head; ++entries) {
    const std::uint32_t index = IndexAt(word);
    if (page == nullptr || index / kPageEntries != pageNumber) {
      pageNumber = static_cast<std::uint32_t>(index / kPageEntries);
      page = index_.At(pageNumber);
    }
    const std::uint32_t length = std::atomic_ref(page[index % kPageEntries]).load(std::memory_order_acquire);
    if (length == 0 || (length & kHole) != 0) break;  // not yet committed, or room given up
    word += kEntry + length;
  }
  end = word;
  return entries;
}

void AsyncLogFile::SkipHoles() {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  std::uint64_t word = taken_;
  while (word != head) {
    const std::uint32_t length = LengthAt(IndexAt(word));
    if ((length & kHole) == 0) break;
    word += kEntry + (length & ~kHole);
  }
  if (word == taken_) return;
  taken_ = word;
  ReleaseTaken(word, 0);
}

void AsyncLogFile::AwaitReserved(Clock::time_point deadline) {
  const std::uint64_t head = head_.load(std::memory_order_acquire);
  // An entry being copied in is committed within moments; its thread may have to be scheduled first.
  for (std::uint64_t word = taken_; word != head;) {
    const std::uint32_t length = LengthAt(IndexAt(word));
    if (length != 0) {
      word += kEntry + (length & ~kHole);
    } else if (Clock::now() >= deadline) {
      return;
    } else {
      std::this_thread::yield();
    }
  }
}

AsyncLogFile::Taken AsyncLogFile::TakeQueued(std::size_t chunk, std::string& current) {
  SkipHoles();
  std::uint64_t end = 0;
  // The walk is under the lock, so that the file and its count stay those it was sized for; it
  // goes no further than the file takes.
  std::lock_guard lock(thisLock);
  current = _currentAsyncLogFilePath;
  const std::int64_t room = std::int64_t{std::max(maxLines_, 1)} - asyncWriteCounter_;
  if (current.empty() || room <= 0) return Committed(1, end) == 0 ? Taken::nothing : Taken::needsFile;
  const std::uint64_t take = Committed(std::min<std::uint64_t>(static_cast<std::uint64_t>(room), chunk), end);
  if (take == 0) return Taken::nothing;
  asyncWriteCounter_ += static_cast<std::int32_t>(take);
  taken_ = end;
  bufferPath_ = current;
  return Taken::entries;
}

void AsyncLogFile::ReleaseTaken(std::uint64_t upTo, std::uint64_t partial) {
  // Positions from the first not yet written, as unwrapped numbers: a piece's slot is its number
  // modulo the table, whichever lap of the 32-bit positions it is in.
  const std::uint64_t fromText = std::uint64_t{TextAt(written_)} + partial_;
  const std::uint64_t toText =
      TextAt(written_) + std::uint64_t{static_cast<std::uint32_t>(TextAt(upTo) - TextAt(written_))} + partial;
  for (std::uint64_t segment = fromText / kSegmentBytes; segment < toText / kSegmentBytes; ++segment)
    segments_.Release(segment, false);
  const std::uint64_t fromIndex = IndexAt(written_);
  const std::uint64_t toIndex = fromIndex + static_cast<std::uint32_t>(IndexAt(upTo) - IndexAt(written_));
  for (std::uint64_t page = fromIndex / kPageEntries; page < toIndex / kPageEntries; ++page) index_.Release(page, true);
  written_ = upTo;
  partial_ = partial;
  released_.store(static_cast<std::uint32_t>(toText), std::memory_order_release);
}

bool AsyncLogFile::WriteTaken(bool yieldToStop) {
  const char* path = bufferPath_.c_str();
  // The file stays open from one take to the next while it is the one written and is still in
  // its folder (one that was removed is not written on unseen).
  struct stat info {};
  if (fd_ >= 0 && (fdPath_ != bufferPath_ || ::fstat(fd_, &info) != 0 || info.st_nlink == 0)) CloseFile();
  // The file is made when it is started; made again here only if it was removed meanwhile, and
  // then with its first entry, so a full disk leaves no empty file behind.
  bool created = false;
  int fd = fd_ >= 0 ? fd_ : ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code ignored;
    fs::create_directories(fs::path(bufferPath_).parent_path(), ignored);  // someone may have removed the folder
    fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created = fd >= 0;
  }
  int error = fd >= 0 ? 0 : errno;
  const off_t start = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  const std::uint64_t first = std::uint64_t{TextAt(written_)} + partial_;
  const std::uint64_t total = static_cast<std::uint32_t>(TextAt(taken_) - TextAt(written_)) - partial_;
  std::uint64_t done = 0;
  bool written = fd >= 0;
  while (written && done < total) {
    if (yieldToStop && done > 0 && stopping_.load(std::memory_order_relaxed)) break;
    const std::uint64_t at = first + done;
    const std::uint64_t piece = std::min(total - done, kSegmentBytes - at % kSegmentBytes);
    const ssize_t n = ::write(fd, segments_.At(at / kSegmentBytes) + at % kSegmentBytes, piece);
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
  std::uint64_t upTo = taken_;
  std::uint64_t partial = 0;
  if (done < total) {
    std::uint64_t kept = 0;
    upTo = written_;
    while (upTo != taken_) {
      const std::uint32_t length = LengthAt(IndexAt(upTo));
      const std::uint64_t rest = length - (upTo == written_ ? partial_ : 0);
      if (kept + rest > done) break;
      kept += rest;
      upTo += kEntry + length;
    }
    if (kept < done && !(start >= 0 && ::ftruncate(fd, start + static_cast<off_t>(kept)) == 0))
      partial = done - kept + (upTo == written_ ? partial_ : 0);
    if (created && kept == 0 && partial == 0) ::unlink(path);
  }
  if (fd >= 0) {
    fd_ = fd;
    fdPath_ = bufferPath_;
    // A failed write (a full disk) closes it: the retry finds whatever the path then holds.
    if (!written) CloseFile();
  }
  ReleaseTaken(upTo, partial);
  if (!written) {
    WarnOnce("AsyncWriteLog exception:" + bufferPath_ + ": " + std::strerror(error));
    return false;
  }
  if (done == total) warned_ = false;
  return true;
}

void AsyncLogFile::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  fdPath_.clear();
}

void AsyncLogFile::WriteQueued(bool stop) {
  const std::size_t chunk = stop ? kStopFlushChunk : std::numeric_limits<std::size_t>::max();
  const Clock::time_point deadline = stop ? Clock::now() + kStopFlushBudget : Clock::time_point::max();
  if (stop) AwaitReserved(deadline);
  // Drops with nothing queued after them yet: the line that counts them goes last.
  if (const std::uint64_t dropped = dropped_.exchange(0); dropped > 0 && !QueueDropLine(dropped))
    dropped_.fetch_add(dropped);
  while (stop || !stopping_.load(std::memory_order_relaxed)) {
    if (taken_ == written_) {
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
      wake_.wait_until(lock, wakeAt, [this] { return stopping_ || segmentFilled_.load(std::memory_order_relaxed); });
      if (stopping_) return;  // the stopping thread writes the rest
      segmentFilled_.store(false, std::memory_order_relaxed);
    }
    if (Clock::now() >= wakeAt) wakeAt = Clock::now() + kWakeInterval;
    std::lock_guard writing(writeLock_);
    WriteQueued(false);
  }
}

}  // namespace Zelvane::Debuger
