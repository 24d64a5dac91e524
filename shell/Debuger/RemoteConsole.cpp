#include "Debuger/RemoteConsole.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>

#include "Debuger/Console.h"
#include "Debuger/Formatting.h"
#include "Debuger/Message.h"
#include "Debuger/PeerCheck.h"
#include "Debuger/Utf8.h"
#include "Debuger/WireFormat.h"
#include "engine/Errors.h"
#include "engine/Log.h"

namespace Zelvane::Debuger {
namespace {

using namespace std::chrono_literals;

namespace protocol = RemoteProtocol;

constexpr auto kBatchInterval = 100ms;
constexpr int kAcceptPollMs = 100;
constexpr std::size_t kItemCost = 64;  // what a waiting line costs beyond its text

std::string Kind(char kind, std::string_view text = {}) {
  std::string out(1, kind);
  out.append(text);
  return out;
}

/// The body of `LoopThread`.
void RunLoop(const std::function<bool()>& step) noexcept {
  try {
    while (step()) {
    }
  } catch (...) {
    // A failed step ends its loop and nothing else.
  }
}

}  // namespace

engine::RunSetting<bool> RemoteConsole::listenOnAllAddresses{"RemoteConsole::listenOnAllAddresses", false};

std::thread LoopThread(std::function<bool()> step) {
  return std::thread([step = std::move(step)] { RunLoop(step); });
}

/// A socket closed with its last owner.
struct RemoteConsole::Socket {
  explicit Socket(int descriptor) noexcept : fd(descriptor) {}
  ~Socket() { Close(); }
  void Close() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd;
};

/// One client's stream; shared by its reader and writer threads.
struct RemoteConsole::Connection {
  explicit Connection(int fd) : socket(fd) {}
  /// Ends both directions; a thread blocked on the socket returns.
  void Shutdown() noexcept {
    alive = false;
    ::shutdown(socket.fd, SHUT_RDWR);
  }

  Socket socket;
  std::atomic<bool> alive{true};
  WireStringReader reader;  // the reader thread's
  std::mutex outboxLock;
  std::string outbox;  // answers to the client's requests, in the wire format, for the next batch
  // The writer thread's: the stream's state in queue numbers.
  bool needReset = true;
  std::string curType;
  std::uint64_t clearings = 0;
  std::int64_t sendStart = 0;  // the oldest number sent
  std::int64_t sendEnd = 0;    // one past the newest number sent
  std::uint64_t changes = 0;   // the console's changes the last full batch had seen
  /// The oldest number the client asked for; lowered by "rlmore" on the main thread.
  std::shared_ptr<std::atomic<std::int64_t>> wangStart = std::make_shared<std::atomic<std::int64_t>>(0);
};

RemoteConsole::RemoteConsole(Console& console)
    : console_(console),
      events_(
          console.Listen({ConsoleEvent::Kind::appended, ConsoleEvent::Kind::cleared, ConsoleEvent::Kind::filterChanged},
                         [this](const ConsoleEvent&) { changes_.fetch_add(1, std::memory_order_release); })) {}

RemoteConsole::~RemoteConsole() { Close(); }

bool RemoteConsole::Spawn(std::function<bool()> step) {
  JoinFinished();
  std::lock_guard lock(threadsLock_);
  if (stopping_) return false;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  // `LoopThread`'s loop, then the mark that lets the next frame or the next start join it.
  std::thread thread([step = std::move(step), ended] {
    RunLoop(step);
    ended->store(true);
  });
  threads_.push_back({std::move(thread), std::move(ended)});
  return true;
}

void RemoteConsole::JoinFinished() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(threadsLock_);
    const auto kept =
        std::partition(threads_.begin(), threads_.end(), [](const Worker& w) { return !w.ended->load(); });
    for (auto it = kept; it != threads_.end(); ++it) finished.push_back(std::move(it->thread));
    threads_.erase(kept, threads_.end());
  }
  for (auto& thread : finished) thread.join();
}

std::uint16_t RemoteConsole::Open(std::int32_t port) {
  if (port < 0 || port > 65535)
    throw engine::ArgumentOutOfRangeError("port", "remote console port out of range: " + std::to_string(port));
  auto listener = std::make_shared<Socket>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener->fd < 0) throw engine::Error(std::string("remote console: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a port just left stays usable
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(listenOnAllAddresses ? INADDR_ANY : INADDR_LOOPBACK);
  if (::bind(listener->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener->fd, 1) != 0)
    throw engine::Error("remote console cannot listen on port " + std::to_string(port) + ": " + std::strerror(errno));
  socklen_t length = sizeof address;
  ::getsockname(listener->fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t bound = ntohs(address.sin_port);
  const bool checkPeers = !listenOnAllAddresses;
  if (!Spawn([this, listener, checkPeers] { return AcceptStep(listener, checkPeers); }))
    throw engine::Error("remote console is closed");
  if (!checkPeers)
    engine::Log::Warning("remote console: listening on every address: anyone on the network who reaches port " +
                         std::to_string(bound) + " can run commands");
  lastPort_ = bound;
  return bound;
}

bool RemoteConsole::Admit(int fd) {
  std::string why;
  const auto uid = PeerUser(fd, why);
  if (uid && MayConnect(*uid)) return true;
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length);
  const std::string from = "a client from port " + std::to_string(ntohs(peer.sin_port));
  Enqueue({Received::Of(Received::Kind::warning,
                        uid ? "remote console: refused " + from + " running as user id " + std::to_string(*uid) +
                                  " (served: user id " + std::to_string(::geteuid()) + ", the app's, and root)"
                            : "remote console: refused " + from + ": its user cannot be told: " + why)});
  return false;
}

bool RemoteConsole::AcceptStep(const std::shared_ptr<Socket>& listener, bool checkPeers) {
  if (stopping_) return false;
  pollfd ready{listener->fd, POLLIN, 0};
  const int polled = ::poll(&ready, 1, kAcceptPollMs);
  if (polled == 0 || (polled < 0 && errno == EINTR)) return true;
  if (polled < 0) return false;
  const int fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return errno == EINTR || errno == ECONNABORTED || errno == EAGAIN;
  if (checkPeers && !Admit(fd)) {
    ::close(fd);
    return !stopping_;  // a stranger does not use up the listener: the tester may still come
  }
  // One client per "remote": nobody else gets in once it is served.
  listener->Close();
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto connection = std::make_shared<Connection>(fd);
  {
    // The command table belongs to the main thread; it registers "rlmore" at its next frame.
    std::lock_guard lock(remoteCmdsLock_);
    pendingMore_ = connection->wangStart;
  }
  {
    std::lock_guard lock(threadsLock_);
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    connections_.push_back(connection);
  }
  // The first batch goes out before anything is read: a client's "rlmore" counts back from the
  // tail that batch sent.
  if (!SendBatch(*connection)) return false;
  if (!Spawn([this, connection] { return ReaderStep(connection); })) connection->Shutdown();
  if (!Spawn([this, connection] { return WriterStep(*connection); })) connection->Shutdown();
  return false;
}

bool RemoteConsole::ReaderStep(const std::shared_ptr<Connection>& from) {
  Connection& connection = *from;
  std::uint8_t buffer[65536];
  const ssize_t n = ::recv(connection.socket.fd, buffer, sizeof buffer, 0);
  if (n < 0 && errno == EINTR) return true;
  // The end of the client's input is not its leaving: a client that has sent its lines may still
  // be reading the replies. The writer goes on until a send fails; an unfinished string is dropped.
  if (n == 0) return false;
  if (n < 0 || stopping_) {
    connection.Shutdown();
    return false;
  }
  std::vector<std::string> strings;
  std::vector<WireStringReader::Refusal> refusals;
  const bool wellFormed = connection.reader.Feed({buffer, static_cast<std::size_t>(n)}, strings, &refusals);
  std::vector<Received> items;
  auto refusal = refusals.begin();
  const auto refuseUpTo = [&](std::size_t at) {
    for (; refusal != refusals.end() && refusal->at <= at; ++refusal)
      items.push_back(Received::Of(Received::Kind::warning,
                                   "remote console: refused a line of " + std::to_string(refusal->bytes) +
                                       " bytes (the limit is " + std::to_string(protocol::kMaxLineBytes) + " bytes)"));
  };
  for (std::size_t i = 0; i < strings.size(); ++i) {
    refuseUpTo(i);
    if (strings[i].empty()) continue;
    if (strings[i].front() == protocol::kRequestMark)
      items.push_back(Received::Of(Received::Kind::request, std::move(strings[i]), from));
    else
      items.push_back(Received::Of(Received::Kind::line, ToValidUtf8(strings[i])));
  }
  refuseUpTo(strings.size());
  if (!wellFormed)
    items.push_back(Received::Of(Received::Kind::warning,
                                 "remote console: a client sent a malformed length prefix; its connection is closed"));
  if (!items.empty()) Enqueue(std::move(items));
  if (!wellFormed) {
    connection.Shutdown();  // a peer that breaks the framing cannot be followed any further
    return false;
  }
  return connection.alive;
}

void RemoteConsole::Enqueue(std::vector<Received> items) {
  std::lock_guard lock(remoteCmdsLock_);
  for (auto& item : items) {
    if (item.kind == Received::Kind::line || item.kind == Received::Kind::request) {
      const std::size_t cost = item.text.size() + kItemCost;
      if (waitingBytes_ + cost > kMaxWaitingBytes) {
        if (remoteCmds.empty() || remoteCmds.back().kind != Received::Kind::refused)
          remoteCmds.push_back(Received::Of(Received::Kind::refused, {}));
        remoteCmds.back().count += 1;
        continue;
      }
      waitingBytes_ += cost;
    }
    remoteCmds.push_back(std::move(item));
  }
}

std::size_t RemoteConsole::Waiting() const {
  std::lock_guard lock(remoteCmdsLock_);
  return remoteCmds.size();
}

bool RemoteConsole::WriterStep(Connection& connection) {
  {
    std::unique_lock lock(sleepLock_);
    wake_.wait_for(lock, kBatchInterval, [this] { return stopping_.load(); });
  }
  return SendBatch(connection);
}

bool RemoteConsole::SendBatch(Connection& connection) {
  if (!connection.alive || stopping_) return false;
  std::atomic<std::int64_t>& wangStart = *connection.wangStart;
  // Read once: "rlmore" may lower it meanwhile, and the older lines sent must be the ones the
  // snapshot below holds, or they would be marked sent without being sent.
  std::int64_t wanted = wangStart.load();
  // Read before the snapshot: a change counted later is in this snapshot or in the next batch's.
  const std::uint64_t changes = changes_.load(std::memory_order_acquire);
  std::string batch;
  {
    std::lock_guard lock(connection.outboxLock);
    batch.swap(connection.outbox);
  }
  if (!connection.needReset && changes == connection.changes && wanted >= connection.sendStart) {
    if (batch.empty()) return SendEndMark(connection);
    AppendWireString(batch, "");
    return Send(connection, batch);
  }
  connection.changes = changes;
  const std::int64_t since =
      connection.needReset ? std::numeric_limits<std::int64_t>::max() : std::min(wanted, connection.sendEnd);
  Console::ViewSnapshot view = console_.SnapshotView(since, 0);
  if (connection.needReset || view.customFilter != connection.curType || view.clearings != connection.clearings) {
    view = console_.SnapshotView(std::numeric_limits<std::int64_t>::max(), kResetTail);
    connection.needReset = false;
    connection.curType = view.customFilter;
    connection.clearings = view.clearings;
    const std::int64_t first = view.numbers.empty() ? view.nextNumber : view.numbers.front();
    connection.sendStart = connection.sendEnd = first;
    wangStart = wanted = first;  // a reset starts the stream again at its tail
    AppendWireString(batch, Kind(protocol::kReset));
  } else if (view.firstNumber > connection.sendEnd) {
    // The queue let these go before this batch could send them: the client is told where.
    Message gap(protocol::GapText(view.firstNumber - connection.sendEnd), MessageType::WARNING, Message::warningColor,
                "");
    AppendWireString(batch, Kind(protocol::kAppend, gap.ToGUIString()));
  }
  for (std::size_t i = 0; i < view.messages.size(); ++i) {
    if (view.numbers[i] < connection.sendEnd) continue;
    AppendWireString(batch, Kind(protocol::kAppend, view.messages[i].ToGUIString()));
  }
  connection.sendEnd = std::max(connection.sendEnd, view.nextNumber);
  for (std::size_t i = view.messages.size(); i-- > 0;) {
    if (view.numbers[i] >= connection.sendStart) continue;
    if (view.numbers[i] < wanted) break;
    AppendWireString(batch, Kind(protocol::kOlder, view.messages[i].ToGUIString()));
  }
  connection.sendStart = std::min(connection.sendStart, wanted);
  AppendWireString(batch, "");
  return Send(connection, batch);
}

bool RemoteConsole::SendEndMark(Connection& connection) {
  static const std::string endMark = [] {
    std::string mark;
    AppendWireString(mark, "");
    return mark;
  }();
  return Send(connection, endMark);
}

bool RemoteConsole::Send(Connection& connection, const std::string& batch) {
  if (!SendAllOnSocket(connection.socket.fd, batch)) {
    connection.Shutdown();
    return false;
  }
  return connection.alive && !stopping_;
}

std::optional<std::string> RemoteConsole::MoreHandler(const std::shared_ptr<std::atomic<std::int64_t>>& wangStart,
                                                      const std::vector<std::string>& pieces) {
  const auto count = pieces.size() > 1 ? ParseInt32(pieces[1]) : std::nullopt;
  if (!count) return "params error";
  // Numbers to view positions and back: the reply counts positions in the view.
  const Console::ViewSnapshot view = console_.SnapshotView(std::numeric_limits<std::int64_t>::min(), 0);
  std::int64_t from = 0;
  std::int64_t expected = wangStart->load();
  std::int64_t wanted = 0;
  do {
    const auto position = std::lower_bound(view.numbers.begin(), view.numbers.end(), expected) - view.numbers.begin();
    from = std::max<std::int64_t>(position - *count, 0);
    wanted = from < static_cast<std::int64_t>(view.numbers.size()) ? view.numbers[static_cast<std::size_t>(from)]
                                                                   : view.nextNumber;
  } while (!wangStart->compare_exchange_weak(expected, wanted));
  return "rl from " + std::to_string(from);
}

void RemoteConsole::Answer(const std::string& request, Connection& connection) {
  const std::string_view text(request);
  if (text == protocol::kWordsRequest) {
    std::string words;
    for (const auto& [word, description] : console_.CommandDescriptions()) words.append(word).push_back('\n');
    std::lock_guard lock(connection.outboxLock);
    AppendWireString(connection.outbox, Kind(protocol::kWords, words));
  } else if (text.starts_with(protocol::kMoreRequest)) {
    MoreHandler(connection.wangStart,
                {std::string(protocol::kMoreCommand), request.substr(protocol::kMoreRequest.size())});
  }
  // A request this console does not know is ignored, as the mark promises.
}

void RemoteConsole::RunQueuedLines() {
  JoinFinished();
  std::shared_ptr<std::atomic<std::int64_t>> more;
  {
    std::lock_guard lock(remoteCmdsLock_);
    more = std::move(pendingMore_);
  }
  if (more) {
    console_.RegisterCommandCallback(
        std::string(protocol::kMoreCommand),
        [this, more](const std::vector<std::string>& pieces) { return MoreHandler(more, pieces); },
        std::string(protocol::kMoreDescription));
  }
  const auto start = std::chrono::steady_clock::now();
  int ran = 0;
  while (true) {
    Received item;
    {
      std::lock_guard lock(remoteCmdsLock_);
      if (remoteCmds.empty()) break;
      const bool line = remoteCmds.front().kind == Received::Kind::line;
      // The budget: a line waits for the next frame once this one has run its share.
      if (line && (ran == kLinesPerFrame || (ran > 0 && std::chrono::steady_clock::now() - start >= kFrameBudget)))
        break;
      item = std::move(remoteCmds.front());
      remoteCmds.pop_front();
      if (item.kind == Received::Kind::line || item.kind == Received::Kind::request)
        waitingBytes_ -= item.text.size() + kItemCost;
    }
    switch (item.kind) {
      case Received::Kind::line:
        ++ran;
        try {
          console_.ProcessCmd(item.text);
        } catch (...) {
          engine::Log::Unhandled(std::current_exception());
        }
        if (stopping_) return;  // the line ended the console
        break;
      case Received::Kind::request: Answer(item.text, *item.from); break;
      case Received::Kind::warning: engine::Log::Warning(item.text); break;
      case Received::Kind::refused:
        engine::Log::Warning("remote console: refused " + std::to_string(item.count) +
                             (item.count == 1 ? " line" : " lines") + ": the lines waiting to run hold " +
                             std::to_string(kMaxWaitingBytes / (std::size_t{1024} * 1024)) + " MiB already");
        break;
    }
  }
}

void RemoteConsole::Close() {
  {
    // Under the message lock: an append on another thread is not inside the slot meanwhile.
    std::lock_guard lock(Console::Lock());
    events_.Disconnect();
  }
  {
    std::lock_guard lock(threadsLock_);
    stopping_ = true;
    for (const auto& weak : connections_)
      if (auto connection = weak.lock()) connection->Shutdown();
    connections_.clear();
  }
  {
    std::lock_guard lock(sleepLock_);  // a writer between its check and its wait still sees the flag
  }
  wake_.notify_all();
  std::vector<Worker> threads;
  {
    std::lock_guard lock(threadsLock_);
    threads.swap(threads_);
  }
  for (auto& worker : threads)
    if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace Zelvane::Debuger
