#include "Debuger/FleetExport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "engine/App.h"
#include "engine/Files.h"
#include "engine/RunSetting.h"
#include "engine/Session.h"

namespace Zelvane::Debuger {
namespace {

// A run may set the bounds; the next one starts from the defaults, as a fresh process would.
const engine::RunStateHook kBounds{"FleetExport bounds",
                                   FleetExport::maxQueuedBytes,
                                   [] {
                                     FleetExport::maxQueuedBytes = FleetExport::kDefaultQueuedBytes;
                                     FleetExport::maxSpoolBytes = FleetExport::kDefaultSpoolBytes;
                                   },
                                   [] {
                                     return FleetExport::maxQueuedBytes == FleetExport::kDefaultQueuedBytes &&
                                            FleetExport::maxSpoolBytes == FleetExport::kDefaultSpoolBytes;
                                   },
                                   [] {
                                     FleetExport::maxQueuedBytes = FleetExport::kDefaultQueuedBytes + 1;
                                     FleetExport::maxSpoolBytes = FleetExport::kDefaultSpoolBytes + 1;
                                   },
                                   {engine::RunState::PartOf(FleetExport::maxSpoolBytes)}};

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kWindow = 128;               // records in flight on one RELP session
constexpr std::uint64_t kSegmentBytes = 64 << 10;  // the spool drops its oldest records a segment at a time
constexpr auto kFirstRetry = 200ms;
constexpr auto kLastRetry = 5s;
constexpr auto kAnswerTimeout = 10s;
constexpr std::uint64_t kMaxTxnr = 999999999;  // RELP's transaction numbers wrap after this

std::int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string RandomHex(std::size_t bytes) {
  std::random_device device;
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto byte = static_cast<unsigned>(device() & 0xff);
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 15]);
  }
  return hex;
}

std::string Frame(std::string_view record) {
  std::string frame = std::to_string(record.size());
  frame.push_back(' ');
  frame.append(record);
  frame.push_back('\n');
  return frame;
}

/// The spool record at `offset`: its text and where the next one starts; none at the end or at a
/// torn tail (a run killed while writing it).
std::optional<std::pair<std::string, std::uint64_t>> ReadRecord(int fd, std::uint64_t offset, std::uint64_t size) {
  char head[24];
  const ssize_t got = ::pread(fd, head, sizeof head, static_cast<off_t>(offset));
  if (got <= 0) return std::nullopt;
  const char* space = static_cast<const char*>(std::memchr(head, ' ', static_cast<std::size_t>(got)));
  if (space == nullptr) return std::nullopt;
  std::uint64_t length = 0;
  if (std::from_chars(head, space, length).ec != std::errc()) return std::nullopt;
  const std::uint64_t begin = offset + static_cast<std::uint64_t>(space - head) + 1;
  if (begin + length + 1 > size) return std::nullopt;
  std::string record(length, '\0');
  if (::pread(fd, record.data(), length, static_cast<off_t>(begin)) != static_cast<ssize_t>(length))
    return std::nullopt;
  return std::make_pair(std::move(record), begin + length + 1);
}

}  // namespace

std::optional<FleetTarget> ParseFleetTarget(std::string_view text) {
  FleetTarget target;
  if (text.starts_with("relp://")) {
    text.remove_prefix(7);
  } else if (text.starts_with("tcp://")) {
    text.remove_prefix(6);
    target.transport = FleetTarget::Transport::tcp;
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  unsigned port = 0;
  const std::string_view digits = text.substr(colon + 1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) return std::nullopt;
  target.host = std::string(text.substr(0, colon));
  if (target.host.size() > 2 && target.host.front() == '[' && target.host.back() == ']')
    target.host = target.host.substr(1, target.host.size() - 2);
  target.port = static_cast<std::uint16_t>(port);
  return target;
}

// ---- The connection to the collector --------------------------------------------------------------

/// One connection: RELP's frames ("TXNR COMMAND LENGTH DATA\n", each syslog frame answered by a
/// "rsp" frame with the same number and "200 OK") or octet-counted syslog over TCP.
class FleetExport::Link {
 public:
  explicit Link(const FleetTarget& target) : target_(target) {}
  ~Link() { Close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }

  bool Open() {
    Close();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(target_.host.c_str(), std::to_string(target_.port).c_str(), &hints, &found) != 0) return false;
    for (addrinfo* at = found; at != nullptr && fd_ < 0; at = at->ai_next) {
      fd_ = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
      if (fd_ < 0) continue;
      if (::connect(fd_, at->ai_addr, at->ai_addrlen) != 0) Close();
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) return false;
    const timeval timeout{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (target_.transport == FleetTarget::Transport::tcp) return true;
    nextTxnr_ = 1;
    const std::string offer = "relp_version=0\nrelp_software=launcher-shell\ncommands=syslog";
    if (!SendFrame("open", offer)) {
      Close();
      return false;
    }
    const auto until = Clock::now() + 2s;
    while (Clock::now() < until) {
      if (TakeAcks(50) > 0) return true;
      if (fd_ < 0) return false;
    }
    Close();
    return false;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
    in_.clear();
    out_.clear();
    broken_ = false;
  }

  bool Send(std::string_view record) {
    if (broken_) return false;
    if (target_.transport == FleetTarget::Transport::tcp) {
      if (!Queue(Frame(record))) return false;
      ++taken_;
      return true;
    }
    return SendFrame("syslog", record);
  }

  /// Reads what the collector answered, waiting up to `waitMs` for something; the number of
  /// records acknowledged, in the order sent. A connection that broke is closed after the
  /// acknowledgements that came before the break are counted.
  int TakeAcks(int waitMs) {
    if (fd_ < 0) return 0;
    if (!out_.empty()) Flush();
    int acked = std::exchange(taken_, 0);
    pollfd poll{fd_, POLLIN, 0};
    while (fd_ >= 0 && ::poll(&poll, 1, acked > 0 ? 0 : waitMs) > 0) {
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        Close();
        break;
      }
      if (n < 0) continue;
      if (target_.transport == FleetTarget::Transport::tcp) continue;  // a plain collector says nothing
      in_.append(buffer, static_cast<std::size_t>(n));
      for (;;) {
        const int answered = ParseFrame();
        if (answered < 0) Close();
        if (answered <= 0) break;
        ++acked;
      }
      waitMs = 0;
    }
    if (broken_) Close();
    return acked;
  }

 private:
  /// Frames go out together, a window's worth in a few writes, when the answers are read.
  bool Queue(std::string_view frame) {
    out_.append(frame);
    return out_.size() < (64 << 10) || Flush();
  }
  bool Flush() {
    const bool written = WriteAll(out_);
    out_.clear();
    return written || Fail();
  }

  bool WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool SendFrame(std::string_view command, std::string_view data) {
    const std::uint64_t txnr = nextTxnr_;
    nextTxnr_ = nextTxnr_ == kMaxTxnr ? 1 : nextTxnr_ + 1;
    std::string frame = std::to_string(txnr) + " " + std::string(command) + " " + std::to_string(data.size());
    if (!data.empty()) frame.append(" ").append(data);
    frame.push_back('\n');
    if (!Queue(frame)) return false;
    pending_.push_back(txnr);
    return true;
  }

  /// 1 for a whole "rsp 200" frame that answers the oldest pending one, 0 when no whole frame is
  /// buffered, -1 for anything else (a refusal, the server closing, a frame out of order).
  int ParseFrame() {
    const auto first = in_.find(' ');
    const auto second = first == std::string::npos ? first : in_.find(' ', first + 1);
    if (second == std::string::npos) return in_.size() > 64 ? -1 : 0;
    std::size_t third = second + 1;
    while (third < in_.size() && in_[third] >= '0' && in_[third] <= '9') ++third;
    if (third == in_.size()) return 0;
    std::uint64_t txnr = 0, length = 0;
    if (std::from_chars(in_.data(), in_.data() + first, txnr).ec != std::errc() ||
        std::from_chars(in_.data() + second + 1, in_.data() + third, length).ec != std::errc())
      return -1;
    const std::size_t data = length == 0 ? third : third + 1;
    if (in_.size() < data + length + 1) return 0;
    const std::string_view command(in_.data() + first + 1, second - first - 1);
    const std::string_view body(in_.data() + data, length);
    const bool ok = command == "rsp" && body.starts_with("200") && !pending_.empty() && pending_.front() == txnr;
    in_.erase(0, data + length + 1);
    if (!ok) return -1;
    pending_.pop_front();
    return 1;
  }

  /// A write failed: the answers already received are still read before the connection closes.
  bool Fail() {
    broken_ = true;
    return false;
  }

  FleetTarget target_;
  int fd_ = -1;
  std::uint64_t nextTxnr_ = 1;
  std::deque<std::uint64_t> pending_;
  std::string in_;
  std::string out_;      // frames not written yet
  int taken_ = 0;        // plain TCP: records written since the last TakeAcks
  bool broken_ = false;  // a write failed
};

// ---- The export --------------------------------------------------------------------------------

FleetExport::FleetExport(FleetTarget target, std::filesystem::path folder, SyslogSender sender)
    : target_(std::move(target)), folder_(std::move(folder)), sender_(std::move(sender)) {
  std::error_code error;
  fs::create_directories(folder_, error);
  thread_ = std::thread([this] { Run(); });
}

FleetExport::~FleetExport() {
  // A collector that is there gets what is on its way (a run's last lines); an absent one costs nothing.
  if (connected_.load()) WaitUntilDelivered(1s);
  {
    std::lock_guard lock(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::filesystem::path FleetExport::DefaultFolder() { return engine::App::PersistentDataPath() / "Fleet"; }

std::string FleetExport::DeviceId() {
  const fs::path file = engine::App::PersistentDataPath() / "device-id";
  if (const auto kept = engine::ReadWholeFile(file); kept && kept->size() == 32)
    return std::string(kept->begin(), kept->end());
  std::string id = RandomHex(16);
  try {
    engine::WriteFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  } catch (const std::exception&) {  // NOLINT(bugprone-empty-catch): this run still has an id
  }
  return id;
}

std::string FleetExport::SessionId() {
  static const std::string process = RandomHex(8);
  return process + "-" + std::to_string(engine::Session::Id());
}

void FleetExport::Ship(std::string record) {
  {
    std::lock_guard lock(lock_);
    queuedBytes_ += record.size();
    queue_.push_back(std::move(record));
    while (queuedBytes_ > maxQueuedBytes && queue_.size() > 1) {
      queuedBytes_ -= queue_.front().size();
      queue_.pop_front();
      droppedInMemory_.fetch_add(1, std::memory_order_relaxed);
    }
    idle_.store(false, std::memory_order_relaxed);
  }
  wake_.notify_one();
}

void FleetExport::ShipMessage(MessageType type, std::string_view text, std::string_view customType) {
  Ship(ConsoleRecord(sender_, type, text, customType, NowMicros()));
}

void FleetExport::ShipCrashReports(const std::filesystem::path& reports) {
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(reports, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".report") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    const std::optional<engine::Bytes> bytes = engine::ReadWholeFile(file);
    if (!bytes) continue;
    // On its way from here: a later run does not queue it again, and the acknowledgement removes it.
    fs::path shipping = file;
    shipping.replace_extension(".shipping");
    fs::rename(file, shipping, error);
    if (error) continue;
    const std::string text(bytes->begin(), bytes->end());
    std::string summary, signal;
    std::vector<std::string> stack;
    long long seconds = 0;
    for (std::size_t at = 0; at < text.size();) {
      const auto newline = std::min(text.find('\n', at), text.size());
      const std::string_view line(text.data() + at, newline - at);
      at = newline + 1;
      if (line.starts_with("summary ")) summary = line.substr(8);
      if (line.starts_with("at ")) stack.emplace_back(line.substr(3));
      if (line.starts_with("signal ")) signal = line.substr(7, line.find(' ', 7) - 7);
      if (line.starts_with("time ")) std::from_chars(line.data() + 5, line.data() + line.size(), seconds);
    }
    Ship(CrashRecord(sender_, summary, (reports / shipping.filename()).string(), signal, stack,
                     seconds != 0 ? seconds * 1000000 : NowMicros()));
  }
}

bool FleetExport::WaitUntilDelivered(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (Clock::now() < until) {
    if (idle_.load()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return idle_.load();
}

namespace {

/// The spool: segment files "spool-NUMBER", oldest first, each records as "LENGTH RECORD\n"; the
/// oldest records go by removing the oldest segment, which needs no room on a full disk. Beside
/// them "spool.acked" says "NUMBER OFFSET": every record before that point is acknowledged.
class Spool {
 public:
  struct Position {
    std::uint64_t segment = 0, offset = 0;
    auto operator<=>(const Position&) const = default;  // NOLINT(modernize-use-nullptr): a defaulted comparison
  };

  explicit Spool(fs::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      std::uint64_t number = 0;
      if (name.starts_with("spool-") &&
          std::from_chars(name.data() + 6, name.data() + name.size(), number).ptr == name.data() + name.size())
        segments_.push_back({number, SizeOf(it->path())});
    }
    std::sort(segments_.begin(), segments_.end(), [](const auto& a, const auto& b) { return a.number < b.number; });
    if (const auto kept = engine::ReadWholeFile(folder_ / "spool.acked")) {
      const std::string text(kept->begin(), kept->end());
      std::string_view rest = text;
      const auto space = rest.find(' ');
      if (space != std::string_view::npos) {
        std::from_chars(rest.data(), rest.data() + space, acked_.segment);
        std::from_chars(rest.data() + space + 1, rest.data() + rest.size(), acked_.offset);
      }
    }
    // Segments wholly acknowledged before a kill, and a position in a segment already gone.
    while (!segments_.empty() && segments_.front().number < acked_.segment) RemoveOldest();
    if (segments_.empty() || segments_.front().number > acked_.segment) acked_ = {First(), 0};
  }
  ~Spool() {
    for (auto& [number, fd] : open_) ::close(fd);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  Position Acked() const noexcept { return acked_; }
  Position End() const noexcept {
    return segments_.empty() ? acked_ : Position{segments_.back().number, segments_.back().size};
  }
  std::uint64_t Bytes() const noexcept {
    std::uint64_t total = 0;
    for (const auto& segment : segments_) total += segment.size;
    return total - (segments_.empty() ? 0 : std::min(acked_.offset, segments_.front().size));
  }
  bool Empty() const noexcept { return End() <= acked_; }

  /// Appends `batch` (whole frames) to the newest segment, or to a new one once it is full; false,
  /// and nothing written, when the disk refused it.
  bool Append(std::string_view batch, std::uint64_t segmentBytes) {
    if (segments_.empty() || segments_.back().size >= segmentBytes)
      segments_.push_back(
          {segments_.empty() ? std::max<std::uint64_t>(acked_.segment, 1) : segments_.back().number + 1, 0});
    auto& newest = segments_.back();
    const int fd = Open(newest.number, true);
    if (fd >= 0 && ::pwrite(fd, batch.data(), batch.size(), static_cast<off_t>(newest.size)) ==
                       static_cast<ssize_t>(batch.size())) {
      newest.size += batch.size();
      return true;
    }
    if (fd >= 0) (void)!::ftruncate(fd, static_cast<off_t>(newest.size));
    if (newest.size == 0) RemoveNewestIfEmpty();
    return false;
  }

  /// The record at `at` and the position after it; `at` moves on to the next segment at the end of
  /// one. None when nothing more is spooled (or the rest of a segment is torn).
  std::optional<std::pair<std::string, Position>> Read(Position& at) {
    for (;;) {
      if (!segments_.empty() && at.segment < segments_.front().number) at = {segments_.front().number, 0};
      const auto segment = Find(at.segment);
      if (segment == segments_.end()) return std::nullopt;
      if (at.offset < segment->size) {
        const int fd = Open(at.segment, false);
        auto record = fd < 0 ? std::nullopt : ReadRecord(fd, at.offset, segment->size);
        if (!record) return std::nullopt;
        return std::make_pair(std::move(record->first), Position{at.segment, record->second});
      }
      if (std::next(segment) == segments_.end()) return std::nullopt;
      at = {std::next(segment)->number, 0};
    }
  }

  /// Everything before `to` is acknowledged; wholly acknowledged segments go.
  void Acknowledge(Position to) {
    acked_ = to;
    while (segments_.size() > 1 && segments_.front().number < acked_.segment) RemoveOldest();
    if (segments_.size() == 1 && acked_.segment == segments_.front().number &&
        acked_.offset >= segments_.front().size) {
      const std::uint64_t next = segments_.front().number + 1;
      RemoveOldest();
      acked_ = {next, 0};
    }
    const std::string text = std::to_string(acked_.segment) + " " + std::to_string(acked_.offset);
    // Rewritten in place: a kill between two acknowledgements costs at most their records' repetition.
    const fs::path file = folder_ / "spool.acked";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char padded[48];
    const int n = std::snprintf(padded, sizeof padded, "%-40s", text.c_str());
    (void)!::pwrite(fd, padded, static_cast<std::size_t>(n), 0);
    ::close(fd);
  }

  /// Removes the oldest segment (unless it is the only one, being written); the records of it not
  /// yet acknowledged, or none. A notice of earlier drops in it passes its count on.
  std::uint64_t DropOldest() {
    if (segments_.size() < 2) return 0;
    std::uint64_t dropped = 0;
    Position at{segments_.front().number, acked_.segment == segments_.front().number ? acked_.offset : 0};
    while (at.segment == segments_.front().number) {
      auto record = Read(at);
      if (!record || record->second.segment != segments_.front().number) break;
      at = record->second;
      const bool notice = record->first.find(" DROPPED [") != std::string::npos;
      dropped += notice ? std::strtoull(ParameterOf(record->first, "dropped").c_str(), nullptr, 10) : 1;
    }
    RemoveOldest();
    acked_ = {segments_.front().number, 0};
    return dropped;
  }

 private:
  struct Segment {
    std::uint64_t number, size;
  };

  static std::uint64_t SizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
  }
  fs::path PathOf(std::uint64_t number) const {
    char name[32];
    std::snprintf(name, sizeof name, "spool-%012llu", static_cast<unsigned long long>(number));
    return folder_ / name;
  }
  std::uint64_t First() const {
    return segments_.empty() ? std::max<std::uint64_t>(acked_.segment, 1) : segments_.front().number;
  }
  std::vector<Segment>::iterator Find(std::uint64_t number) {
    return std::find_if(segments_.begin(), segments_.end(), [number](const Segment& s) { return s.number == number; });
  }
  int Open(std::uint64_t number, bool create) {
    if (auto it = open_.find(number); it != open_.end()) return it->second;
    const int fd = ::open(PathOf(number).c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
    if (fd >= 0) open_.emplace(number, fd);
    return fd;
  }
  void Forget(std::uint64_t number) {
    if (auto it = open_.find(number); it != open_.end()) {
      ::close(it->second);
      open_.erase(it);
    }
    std::error_code error;
    fs::remove(PathOf(number), error);
  }
  void RemoveOldest() {
    Forget(segments_.front().number);
    segments_.erase(segments_.begin());
  }
  void RemoveNewestIfEmpty() {
    Forget(segments_.back().number);
    segments_.pop_back();
  }

  fs::path folder_;
  std::vector<Segment> segments_;
  Position acked_{1, 0};
  std::map<std::uint64_t, int> open_;
};

}  // namespace

void FleetExport::Run() {
  ::pthread_setname_np(::pthread_self(), "FleetExport");
  Spool spool(folder_);
  Link link(target_);
  struct InFlight {
    Spool::Position end;
    std::string crashFile;
  };
  std::deque<InFlight> inFlight;
  Spool::Position sendAt = spool.Acked();
  auto retry = kFirstRetry;
  auto nextTry = Clock::now();
  auto lastAnswer = Clock::now();
  const auto dropOldest = [&] {
    const std::uint64_t dropped = spool.DropOldest();
    droppedFromSpool_.fetch_add(dropped);
    droppedSpooledToTell_ += dropped;
    sendAt = spool.Acked();
    return dropped > 0;
  };

  // Moves what is queued into the spool, a segment's worth at a time; false when the disk refused
  // some of it (those records go back to the queue's front).
  const auto spoolQueued = [&]() -> bool {
    std::deque<std::string> taken;
    {
      std::lock_guard lock(lock_);
      if (queue_.empty()) return true;
      // While the collector keeps up the spool stays short; over its bound the queue drops instead.
      if (link.IsOpen() && spool.Bytes() > maxSpoolBytes) return true;
      taken.swap(queue_);
      queuedBytes_ = 0;
    }
    const auto untold = [&] { return droppedInMemory_.load() - droppedToTell_ + droppedSpooledToTell_; };
    bool written = true;
    while (!taken.empty() && written) {
      const std::uint64_t lost = untold();
      std::string chunk = lost > 0 ? Frame(DroppedRecord(sender_, lost, NowMicros())) : std::string();
      std::size_t records = 0;
      while (records < taken.size() && (records == 0 || chunk.size() + taken[records].size() < kSegmentBytes))
        chunk += Frame(taken[records++]);
      written = spool.Append(chunk, kSegmentBytes);
      // A full disk: the oldest segment makes room, unless it is being sent from.
      if (!written && !link.IsOpen() && dropOldest())
        written = true;  // this chunk again, with the new count
      else if (written) {
        droppedToTell_ = droppedInMemory_.load();
        droppedSpooledToTell_ = 0;
        taken.erase(taken.begin(), taken.begin() + static_cast<std::ptrdiff_t>(records));
      }
    }
    while (!link.IsOpen() && spool.Bytes() > maxSpoolBytes && dropOldest()) {
    }
    if (taken.empty()) return true;
    std::lock_guard lock(lock_);
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
      queuedBytes_ += it->size();
      queue_.push_front(std::move(*it));
    }
    while (queuedBytes_ > maxQueuedBytes && queue_.size() > 1) {
      queuedBytes_ -= queue_.front().size();
      queue_.pop_front();
      droppedInMemory_.fetch_add(1);
    }
    return false;
  };

  for (;;) {
    bool stopping = false;
    {
      std::unique_lock lock(lock_);
      const bool busy = !queue_.empty() || (link.IsOpen() && (sendAt < spool.End() || !inFlight.empty()));
      if (!busy) {
        idle_.store(queue_.empty() && inFlight.empty() && spool.Empty() && (link.IsOpen() || spool.Empty()));
        wake_.wait_for(lock, link.IsOpen() ? 50ms : 20ms);
      }
      stopping = stopping_;
    }
    const bool spooled = spoolQueued();
    if (stopping) break;
    if (!link.IsOpen() && Clock::now() >= nextTry) {
      if (link.Open()) {
        connected_.store(true);
        retry = kFirstRetry;
        sendAt = spool.Acked();
        inFlight.clear();
      } else {
        nextTry = Clock::now() + retry;
        retry = std::min(retry * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLastRetry));
      }
    }
    if (!link.IsOpen()) {
      if (!spooled) std::this_thread::sleep_for(20ms);
      continue;
    }
    while (inFlight.size() < kWindow) {
      auto record = spool.Read(sendAt);
      if (!record) break;
      if (!link.Send(record->first)) break;
      std::string crashFile =
          record->first.find(" CRASH [") != std::string::npos ? ParameterOf(record->first, "file") : std::string();
      inFlight.push_back({record->second, std::move(crashFile)});
      sendAt = record->second;
    }
    const int answered = link.TakeAcks(inFlight.size() >= kWindow || !(sendAt < spool.End()) ? 20 : 0);
    // A collector that holds the connection and answers nothing is taken as gone.
    if (answered > 0 || inFlight.empty()) lastAnswer = Clock::now();
    if (Clock::now() - lastAnswer > kAnswerTimeout) link.Close();
    for (int i = 0; i < answered && !inFlight.empty(); ++i) {
      if (!inFlight.front().crashFile.empty()) {
        std::error_code error;
        fs::remove(inFlight.front().crashFile, error);
      }
      spool.Acknowledge(inFlight.front().end);
      inFlight.pop_front();
      delivered_.fetch_add(1);
    }
    if (!link.IsOpen()) {
      // What was sent and not acknowledged goes again on the next connection.
      connected_.store(false);
      sendAt = spool.Acked();
      inFlight.clear();
      nextTry = Clock::now() + retry;
      continue;
    }
    if (inFlight.empty()) sendAt = std::max(sendAt, spool.Acked());
  }
  connected_.store(false);
}

}  // namespace Zelvane::Debuger
