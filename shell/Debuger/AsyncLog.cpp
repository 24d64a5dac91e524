#include "Debuger/AsyncLog.h"

#include <fcntl.h>
#include <pthread.h>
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
// Queued text goes in blocks of this size; a longer entry has a block of its own. Written blocks,
// up to a few, are kept for reuse.
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
constexpr std::size_t kSpareBlocks = 8;
constexpr std::size_t kBlockEnds = kBlockBytes / 64;  // room for the ends of entries of a typical length
// Room under the bound that a thread reserves at a time, while the bound is this far away.
constexpr std::size_t kCreditSlice = std::size_t{64} << 10;

std::atomic<std::uint64_t> nextFileId{1};

/// Whether a block takes `bytes` more without growing; a block is filled only once it is a block's size.
template <class Block>
bool HasRoom(const Block& block, std::size_t bytes) {
  return block.text.capacity() >= kBlockBytes && block.text.capacity() - block.text.size() >= bytes;
}

/// The line that says how many entries are missing where it stands.
std::string DropLine(std::uint64_t dropped) {
  return kWarningColor + std::string("LogQueue full: ") + std::to_string(dropped) + " entries dropped</color>\n";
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

AsyncLogFile::AsyncLogFile(std::filesystem::path folder, std::int32_t maxLines)
    : folder_(std::move(folder)), maxLines_(maxLines), id_(nextFileId.fetch_add(1, std::memory_order_relaxed)) {}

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
  for (int n = 1; fs::exists(path) || path.string() == current; ++n)
    path = folder / (stem + "_" + std::to_string(n) + ".log");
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
  {
    // Written by the stopping thread itself, after the block the writer may be writing: a thread
    // that waited for a writer at the lowest priority would wait as long as anything else keeps
    // the processors busy.
    std::lock_guard writing(writeLock_);
    WriteQueued(Pass::stop);
  }
  if (logThread.joinable()) logThread.join();
  // What the budget left, and what a file could not take.
  std::deque<Block> queued;
  queued.swap(_logBuff);
  std::vector<Block> spare;
  std::lock_guard lock(thisLock);
  CollectSlots();
  for (auto& block : LogQueue) queued.push_back(std::move(block));
  LogQueue.clear();
  std::size_t discarded = 0;
  for (const auto& block : queued) discarded += block.text.size();
  queuedBytes_ -= discarded;
  spare.swap(spareBlocks_);
  queuedEntries_ = 0;
  dropped_ = 0;
  running_ = false;
}

AsyncLogFile::Slot& AsyncLogFile::OwnSlot() {
  // The last file this thread wrote to; files are told apart by id, as a later one may take the
  // address of one destroyed.
  thread_local struct {
    std::uint64_t file = 0;
    std::shared_ptr<Slot> slot;
  } own;
  if (own.file == id_) return *own.slot;
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(thisLock);
    const auto self = std::this_thread::get_id();
    const auto found =
        std::find_if(slots_.begin(), slots_.end(), [&](const auto& entry) { return entry.first == self; });
    slot = found != slots_.end() ? found->second : slots_.emplace_back(self, std::make_shared<Slot>()).second;
  }
  own.slot = std::move(slot);
  own.file = id_;
  return *own.slot;
}

bool AsyncLogFile::Reserve(Slot& slot, std::size_t bytes) {
  const std::size_t need = bytes - slot.credit;
  const std::size_t bound = maxQueuedBytes.load(std::memory_order_relaxed);
  std::size_t reserved = queuedBytes_.load(std::memory_order_relaxed);
  while (true) {
    if (reserved > bound || bound - reserved < need) return false;
    // Near the bound, only what the entry needs, so that one thread alone drops exactly past it.
    const std::size_t grant = bound - reserved >= kCreditSlice ? std::max(need, kCreditSlice) : need;
    if (queuedBytes_.compare_exchange_weak(reserved, reserved + grant, std::memory_order_relaxed)) {
      slot.credit += grant;
      return true;
    }
  }
}

void AsyncLogFile::AddToAsyncWriteBuff(std::string_view displayForm) {
  Slot& slot = OwnSlot();
  const std::size_t bytes = displayForm.size() + 1;
  std::unique_lock own(slot.lock);
  if (slot.credit < bytes && !Reserve(slot, bytes)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  slot.credit -= bytes;
  if (dropped_.load(std::memory_order_relaxed) > 0) {
    // The gap is just before this entry.
    if (const std::uint64_t dropped = dropped_.exchange(0); dropped > 0) {
      const std::string line = DropLine(dropped);
      queuedBytes_.fetch_add(line.size() + 1, std::memory_order_relaxed);
      Append(slot, own, line);
    }
  }
  Append(slot, own, displayForm);
}

void AsyncLogFile::Append(Slot& slot, std::unique_lock<std::mutex>& own, std::string_view text) {
  const std::size_t bytes = text.size() + 1;
  while (!HasRoom(slot.block, bytes)) {
    own.unlock();
    Refill(slot, bytes);
    own.lock();  // the writer may have taken the block meanwhile
  }
  Block& block = slot.block;
  block.text.append(text).push_back('\n');
  block.ends.push_back(block.text.size());
}

void AsyncLogFile::Refill(Slot& slot, std::size_t bytes) {
  Block fresh;
  {
    std::lock_guard lock(thisLock);
    if (!spareBlocks_.empty() && HasRoom(spareBlocks_.back(), bytes)) {
      fresh = std::move(spareBlocks_.back());
      spareBlocks_.pop_back();
    }
  }
  if (!HasRoom(fresh, bytes)) {  // outside the locks
    fresh.text.reserve(std::max(bytes, kBlockBytes));
    fresh.ends.reserve(kBlockEnds);
  }
  bool wake = false;
  {
    std::lock_guard lock(thisLock);
    std::lock_guard own(slot.lock);
    // A full block wakes the writer at once: written while the thread fills the next, it comes
    // back as a spare, so a burst reuses a few blocks instead of faulting in fresh memory for all.
    wake = !slot.block.ends.empty() && !blockQueued_;
    blockQueued_ = blockQueued_ || wake;
    QueueBlock(slot.block);
    slot.block = std::move(fresh);
  }
  if (wake) wake_.notify_one();
}

void AsyncLogFile::QueueBlock(Block& block) {
  if (block.ends.empty()) return;
  queuedEntries_ += block.ends.size();
  LogQueue.push_back(std::move(block));
  block = Block{};
}

void AsyncLogFile::CollectSlots() {
  for (auto& entry : slots_) {
    Slot& slot = *entry.second;
    std::lock_guard own(slot.lock);
    QueueBlock(slot.block);
    queuedBytes_ -= slot.credit;
    slot.credit = 0;
  }
  // Slots of threads that ended, or went on to another file, once emptied; a thread's cached
  // reference is taken only under thisLock, so none appears meanwhile.
  std::erase_if(slots_, [](const auto& entry) { return entry.second.use_count() == 1; });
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

AsyncLogFile::Taken AsyncLogFile::TakeQueued(std::size_t chunk, std::string& current, bool collect) {
  std::lock_guard lock(thisLock);
  current = _currentAsyncLogFilePath;
  if (collect) CollectSlots();
  // Drops with nothing queued after them yet: the line that counts them goes last.
  if (const std::uint64_t dropped = collect ? dropped_.exchange(0) : 0; dropped > 0) {
    const std::string line = DropLine(dropped);
    Block block;
    block.text.reserve(line.size() + 1);
    block.text.append(line).push_back('\n');
    block.ends.push_back(block.text.size());
    queuedBytes_ += block.text.size();
    QueueBlock(block);
  }
  if (queuedEntries_ == 0) return Taken::nothing;
  const std::int64_t room = std::int64_t{std::max(maxLines_, 1)} - asyncWriteCounter_;
  if (current.empty() || room <= 0) return Taken::needsFile;
  std::size_t take = std::min({static_cast<std::size_t>(room), chunk, queuedEntries_});
  asyncWriteCounter_ += static_cast<std::int32_t>(take);
  queuedEntries_ -= take;
  bufferPath_ = current;
  if (queuedEntries_ == 0) {
    _logBuff.swap(LogQueue);  // all of it
    return Taken::entries;
  }
  while (take > 0) {
    Block& front = LogQueue.front();
    if (front.ends.size() <= take) {
      take -= front.ends.size();
      _logBuff.push_back(std::move(front));
      LogQueue.pop_front();
      continue;
    }
    // The first part of a block: copied, the rest moved up (a block's worth at most).
    const std::size_t to = front.ends[take - 1];
    Block& part = _logBuff.emplace_back();
    part.text.assign(front.text, 0, to);
    part.ends.assign(front.ends.begin(), front.ends.begin() + static_cast<std::ptrdiff_t>(take));
    front.text.erase(0, to);
    front.ends.erase(front.ends.begin(), front.ends.begin() + static_cast<std::ptrdiff_t>(take));
    for (auto& end : front.ends) end -= to;
    take = 0;
  }
  return Taken::entries;
}

void AsyncLogFile::ReleaseWritten(std::size_t blocks, std::size_t bytes) {
  std::size_t released = bytes;
  for (std::size_t i = 0; i < blocks; ++i) released += _logBuff[i].text.size();
  if (bytes > 0) {
    Block& part = _logBuff[blocks];
    part.text.erase(0, bytes);
    part.ends.erase(part.ends.begin(), std::upper_bound(part.ends.begin(), part.ends.end(), bytes));
    for (auto& end : part.ends) end -= bytes;
  }
  std::vector<Block> freed;
  {
    std::lock_guard lock(thisLock);
    queuedBytes_ -= released;
    for (std::size_t i = 0; i < blocks; ++i) {
      Block& block = _logBuff[i];
      // Only whole blocks are kept: the first parts of split ones and the drop lines are small.
      const std::size_t capacity = block.text.capacity();
      if (spareBlocks_.size() < kSpareBlocks && capacity >= kBlockBytes && capacity <= 2 * kBlockBytes) {
        block.text.clear();
        block.ends.clear();
        spareBlocks_.push_back(std::move(block));
      } else {
        freed.push_back(std::move(block));
      }
    }
  }
  _logBuff.erase(_logBuff.begin(), _logBuff.begin() + static_cast<std::ptrdiff_t>(blocks));
}

bool AsyncLogFile::WriteBuffered(bool yieldToStop) {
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
  off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
  std::size_t blocks = 0;  // written whole
  std::size_t done = 0;    // of the next
  bool written = fd >= 0;
  for (; written && blocks < _logBuff.size(); ++blocks) {
    if (yieldToStop && blocks > 0 && stopping_.load(std::memory_order_relaxed)) break;
    const Block& block = _logBuff[blocks];
    done = 0;
    while (done < block.text.size()) {
      const ssize_t n = ::write(fd, block.text.data() + done, block.text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        written = false;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (!written) break;
    end += static_cast<off_t>(block.text.size());
    done = 0;
  }
  if (!written && done > 0 && end >= 0) {
    // Only whole entries stay: a partly written one is cut off and written again whole. Should the
    // cut fail, its rest follows it into this same file.
    const auto& ends = _logBuff[blocks].ends;
    const auto whole = std::upper_bound(ends.begin(), ends.end(), done);
    const std::size_t kept = whole == ends.begin() ? 0 : *(whole - 1);
    if (::ftruncate(fd, end + static_cast<off_t>(kept)) == 0) done = kept;
  }
  if (fd >= 0) ::close(fd);
  if (created && blocks == 0 && done == 0) ::unlink(path);
  ReleaseWritten(blocks, done);
  if (!written) {
    WarnOnce("AsyncWriteLog exception:" + bufferPath_ + ": " + std::strerror(error));
    return false;
  }
  warned_ = false;
  return true;
}

void AsyncLogFile::WriteQueued(Pass pass) {
  const bool last = pass == Pass::stop;
  const std::size_t chunk = last ? kStopFlushChunk : std::numeric_limits<std::size_t>::max();
  const Clock::time_point deadline = last ? Clock::now() + kStopFlushBudget : Clock::time_point::max();
  while (last || !stopping_.load(std::memory_order_relaxed)) {
    if (_logBuff.empty()) {
      std::string current;
      const Taken taken = TakeQueued(chunk, current, pass != Pass::fullBlocks);
      if (taken == Taken::nothing) return;
      if (taken == Taken::needsFile) {
        const std::string failure = StartNextFile(current);
        if (failure.empty()) continue;
        WarnOnce("CreateNewLogFile exception:" + failure);
        if (current.empty()) return;  // no file at all: the next wake-up tries again
        continue;                     // the previous file goes on
      }
    }
    if (!WriteBuffered(!last) || Clock::now() >= deadline) return;
  }
}

void AsyncLogFile::RunningAsyncWritingLog() {
  BecomeLogThread();
  auto collectAt = Clock::now() + kWakeInterval;
  while (true) {
    {
      std::unique_lock lock(thisLock);
      wake_.wait_until(lock, collectAt, [this] { return stopping_ || blockQueued_; });
      if (stopping_) return;  // the stopping thread writes the rest
      blockQueued_ = false;
    }
    // Between the regular wake-ups only full blocks are taken: the threads' partly filled ones
    // stay theirs to fill.
    const bool collect = Clock::now() >= collectAt;
    {
      std::lock_guard writing(writeLock_);
      WriteQueued(collect ? Pass::all : Pass::fullBlocks);
    }
    if (collect) collectAt = Clock::now() + kWakeInterval;
  }
}

}  // namespace Zelvane::Debuger
