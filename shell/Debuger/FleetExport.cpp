#include "Debuger/FleetExport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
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
#include "engine/Errors.h"
#include "engine/Files.h"
#include "engine/Log.h"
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

// The records' sequenceId: one count for the session, whichever export (a "ship" after "ship off")
// numbers them; a reboot is a new session and starts again from 1.
std::atomic<std::uint32_t> lastSequence{0};
const engine::RunStateHook kSequence{"FleetExport sequence", lastSequence, [] { lastSequence = 0; },
                                     [] { return lastSequence == 0; }, [] { lastSequence = 7; }};
constexpr std::uint32_t kMaxSequence = 2147483647;  // RFC 5424's bound, after which it starts at 1 again

std::uint32_t NextSequence() {
  std::uint32_t last = lastSequence.load(std::memory_order_relaxed);
  std::uint32_t next = 0;
  do {
    next = last >= kMaxSequence ? 1 : last + 1;
  } while (!lastSequence.compare_exchange_weak(last, next, std::memory_order_relaxed));
  return next;
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kWindow = 128;               // records in flight on one RELP session
constexpr std::uint64_t kSegmentBytes = 64 << 10;  // the spool drops its oldest records a segment at a time
constexpr auto kFirstRetry = 200ms;
constexpr auto kLastRetry = 5s;
constexpr auto kAnswerTimeout = 10s;
constexpr auto kHandshakeTimeout = 5s;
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
  static constexpr struct {
    std::string_view scheme;
    FleetTarget::Transport transport;
    bool tls;
  } kSchemes[] = {{"relp://", FleetTarget::Transport::relp, false},
                  {"tcp://", FleetTarget::Transport::tcp, false},
                  {"relp+tls://", FleetTarget::Transport::relp, true},
                  {"tcp+tls://", FleetTarget::Transport::tcp, true}};
  for (const auto& scheme : kSchemes)
    if (text.starts_with(scheme.scheme)) {
      text.remove_prefix(scheme.scheme.size());
      target.transport = scheme.transport;
      target.tls = scheme.tls;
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
  // Nothing that is no host: a scheme it does not know, brackets around nothing or left open.
  if (target.host.empty() || target.host.find_first_of("/[]") != std::string::npos) return std::nullopt;
  target.port = static_cast<std::uint16_t>(port);
  return target;
}

FleetTarget ReadFleetTarget(const std::vector<std::string>& words) {
  if (words.empty()) throw engine::Error("ship: no collector named (HOST:PORT)");
  std::optional<FleetTarget> target = ParseFleetTarget(words[0]);
  if (!target)
    throw engine::Error("ship: not an address of a collector: " + words[0] +
                        " (HOST:PORT, relp://, tcp://, relp+tls:// or tcp+tls://)");
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "tcp" && words[0].find("://") == std::string::npos) {
      target->transport = FleetTarget::Transport::tcp;
      continue;
    }
    const auto equals = word.find('=');
    const std::string name = word.substr(0, equals), value = equals == std::string::npos ? "" : word.substr(equals + 1);
    std::string* file = name == "ca"     ? &target->caFile
                        : name == "cert" ? &target->certFile
                        : name == "key"  ? &target->keyFile
                                         : nullptr;
    if (file == nullptr || value.empty())
      throw engine::Error("ship: not a word it takes: " + word + " (tcp, ca=FILE, cert=FILE, key=FILE)");
    *file = value;
  }
  const bool files = !target->caFile.empty() || !target->certFile.empty() || !target->keyFile.empty();
  if (files && !target->tls)
    throw engine::Error("ship: ca=, cert= and key= are for a TLS collector: name it relp+tls://" + target->host + ":" +
                        std::to_string(target->port) + " or tcp+tls://");
  if (target->certFile.empty() != target->keyFile.empty())
    throw engine::Error("ship: cert= and key= go together (the device's certificate and its private key)");
  return *target;
}

std::string FleetTargetText(const FleetTarget& target) {
  std::string text = target.transport == FleetTarget::Transport::tcp ? "tcp" : "relp";
  text += target.tls ? "+tls://" : "://";
  text += target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  text += ":" + std::to_string(target.port);
  if (!target.caFile.empty()) text += " ca=" + target.caFile;
  if (!target.certFile.empty()) text += " cert=" + target.certFile + " key=" + target.keyFile;
  return text;
}

namespace {

/// What OpenSSL last complained of, without its codes ("wrong version number"); `otherwise` when
/// it says nothing.
std::string OpenSslReason(const char* otherwise) {
  std::string reason;
  while (const unsigned long code = ERR_get_error()) {
    const char* text = ERR_reason_error_string(code);
    reason = text != nullptr ? text : "error " + std::to_string(ERR_GET_REASON(code));
  }
  return reason.empty() ? otherwise : reason;
}

/// The context of a TLS target: 1.2 or later, the peer verified against the target's CA file (or
/// the system's roots), the device's certificate when it has one.
std::shared_ptr<SSL_CTX> TlsContext(const FleetTarget& target) {
  if (!target.tls) return nullptr;
  ERR_clear_error();
  std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  if (!context) throw engine::Error("ship: TLS is not available: " + OpenSslReason("no context"));
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  const bool trusted = target.caFile.empty()
                           ? SSL_CTX_set_default_verify_paths(context.get()) == 1
                           : SSL_CTX_load_verify_locations(context.get(), target.caFile.c_str(), nullptr) == 1;
  if (!trusted)
    throw engine::Error("ship: the certificate authorities in " +
                        (target.caFile.empty() ? std::string("the system's store") : target.caFile) +
                        " cannot be read: " + OpenSslReason("unreadable"));
  if (!target.certFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context.get(), target.certFile.c_str()) != 1)
      throw engine::Error("ship: the certificate " + target.certFile +
                          " cannot be read: " + OpenSslReason("unreadable"));
    if (SSL_CTX_use_PrivateKey_file(context.get(), target.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      throw engine::Error("ship: the private key " + target.keyFile +
                          " cannot be read: " + OpenSslReason("unreadable"));
    if (SSL_CTX_check_private_key(context.get()) != 1)
      throw engine::Error("ship: the private key " + target.keyFile + " is not the one of " + target.certFile);
  }
  return context;
}

}  // namespace

// ---- The connection to the collector --------------------------------------------------------------

/// One connection: RELP's frames ("TXNR COMMAND LENGTH DATA\n", each syslog frame answered by a
/// "rsp" frame with the same number and "200 OK") or octet-counted syslog over TCP, either one in
/// the clear or through TLS. TLS runs over two memory buffers, so that the socket is written and
/// read here as in the clear: nothing waits longer than its own timeout, and a write to a
/// collector that has gone is an error, not a signal.
class FleetExport::Link {
 public:
  Link(const FleetTarget& target, std::shared_ptr<SSL_CTX> tls) : target_(target), tls_(std::move(tls)) {}
  ~Link() { Close(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  bool IsOpen() const noexcept { return fd_ >= 0; }
  /// Why the last Open failed, when the collector refused the session (TLS); empty otherwise.
  const std::string& Refusal() const noexcept { return refusal_; }

  bool Open() {
    Close();
    refusal_.clear();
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
    if (tls_ && !Handshake()) {
      Close();
      return false;
    }
    if (target_.transport == FleetTarget::Transport::tcp) return !tls_ || Settle();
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
    if (ssl_ != nullptr) SSL_free(ssl_);  // frees both memory buffers
    ssl_ = nullptr;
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

  /// Reads what the collector answered, waiting up to `waitMs` for something, until some
  /// acknowledgement came or nothing more is there; the number of records acknowledged, in the
  /// order sent. A connection that broke is closed after the acknowledgements that came before the
  /// break are counted.
  int TakeAcks(int waitMs) {
    if (fd_ < 0) return 0;
    if (!out_.empty()) Flush();
    int acked = std::exchange(taken_, 0);
    while (fd_ >= 0 && acked == 0) {
      char buffer[4096];
      const ssize_t n = Read(buffer, sizeof buffer, waitMs);
      if (n < 0) Close();
      if (n <= 0) break;
      waitMs = 0;
      if (target_.transport == FleetTarget::Transport::tcp) continue;  // a plain collector says nothing
      in_.append(buffer, static_cast<std::size_t>(n));
      for (;;) {
        const int answered = ParseFrame();
        if (answered < 0) Close();
        if (answered <= 0) break;
        ++acked;
      }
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
    const bool written = Write(out_);
    out_.clear();
    return written || Fail();
  }

  bool Write(std::string_view bytes) {
    if (ssl_ == nullptr) return WriteAll(bytes);
    // Into the memory buffer, which takes all of it, then out through the socket.
    ERR_clear_error();
    if (!bytes.empty() && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) return false;
    return FlushTls();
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
  /// Sends what TLS has written to its outgoing buffer.
  bool FlushTls() {
    char* data = nullptr;
    const long size = BIO_get_mem_data(SSL_get_wbio(ssl_), &data);
    if (size <= 0) return true;
    const bool written = WriteAll(std::string_view(data, static_cast<std::size_t>(size)));
    (void)BIO_reset(SSL_get_wbio(ssl_));
    return written;
  }

  /// Bytes from the socket, waiting up to `waitMs` for the first: their number, 0 when none came,
  /// -1 when the connection closed or failed.
  ssize_t Receive(char* buffer, std::size_t size, int waitMs) {
    pollfd poll{fd_, POLLIN, 0};
    if (::poll(&poll, 1, waitMs) <= 0) return 0;
    const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return -1;
    return n < 0 ? 0 : n;
  }
  /// The collector's bytes, decrypted for TLS; as Receive.
  ssize_t Read(char* buffer, std::size_t size, int waitMs) {
    if (ssl_ == nullptr) return Receive(buffer, size, waitMs);
    for (;;) {
      ERR_clear_error();
      const int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      if (n > 0) return FlushTls() ? n : -1;
      if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) {
        Refused("the collector ended the session");
        return -1;
      }
      if (!FlushTls()) return -1;
      const ssize_t got = Receive(buffer, size, waitMs);
      if (got <= 0) return got;
      BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(got));
      waitMs = 0;
    }
  }

  /// The TLS handshake, the collector's certificate checked against the name or address dialled.
  bool Handshake() {
    ssl_ = SSL_new(tls_.get());
    if (ssl_ == nullptr) return Refused("no session could be made");
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    if (in == nullptr || out == nullptr) {
      BIO_free(in);
      BIO_free(out);
      return Refused("no session could be made");
    }
    BIO_set_mem_eof_return(in, -1);  // an empty buffer is "wait for more", not the end
    SSL_set_bio(ssl_, in, out);
    SSL_set_connect_state(ssl_);
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl_);
    in6_addr address{};
    const bool literal = ::inet_pton(AF_INET, target_.host.c_str(), &address) == 1 ||
                         ::inet_pton(AF_INET6, target_.host.c_str(), &address) == 1;
    if (literal) {
      X509_VERIFY_PARAM_set1_ip_asc(check, target_.host.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(check, target_.host.c_str(), target_.host.size());
      SSL_set_tlsext_host_name(ssl_, target_.host.c_str());
    }
    const auto until = Clock::now() + kHandshakeTimeout;
    for (;;) {
      ERR_clear_error();
      const int done = SSL_do_handshake(ssl_);
      if (!FlushTls()) return Refused("the connection closed during the handshake");
      if (done == 1) return true;
      if (SSL_get_error(ssl_, done) != SSL_ERROR_WANT_READ) return Refused("the handshake did not succeed");
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return Refused("no answer to the handshake (is it speaking TLS?)");
      char buffer[4096];
      const ssize_t got = Receive(buffer, sizeof buffer, static_cast<int>(left));
      if (got < 0) return Refused("the connection closed during the handshake (is it speaking TLS?)");
      if (got > 0) BIO_write(SSL_get_rbio(ssl_), buffer, static_cast<int>(got));
    }
  }

  /// Plain syslog over TLS has no answer that would say the collector took the session: its first
  /// bytes after the handshake (TLS 1.3 tickets, or the refusal of this device's certificate) are
  /// read before any record is counted as sent.
  bool Settle() {
    char buffer[256];
    if (Read(buffer, sizeof buffer, 250) >= 0) return true;
    Close();
    return false;
  }

  /// Notes why the session was refused: the certificate check's verdict when there is one,
  /// OpenSSL's reason beside `what` otherwise. False, for the caller to return.
  bool Refused(const char* what) {
    const long verdict = ssl_ != nullptr ? SSL_get_verify_result(ssl_) : X509_V_OK;
    const std::string at = "the collector at " + target_.host + ":" + std::to_string(target_.port);
    if (verdict != X509_V_OK) {
      ERR_clear_error();
      refusal_ = "the certificate of " + at + " was refused: " + X509_verify_cert_error_string(verdict);
    } else {
      const std::string reason = OpenSslReason("");
      refusal_ = "TLS with " + at + " failed: " + what + (reason.empty() ? "" : " (" + reason + ")");
    }
    return false;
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
  std::shared_ptr<SSL_CTX> tls_;
  SSL* ssl_ = nullptr;  // the session, while a TLS connection is open
  std::string refusal_;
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
    : target_(std::move(target)), folder_(std::move(folder)), sender_(std::move(sender)), tls_(TlsContext(target_)) {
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

void FleetExport::CheckFiles(const FleetTarget& target) { (void)TlsContext(target); }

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
  Ship(ConsoleRecord(sender_, type, text, customType, NowMicros(), NextSequence()));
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
                     seconds != 0 ? seconds * 1000000 : NowMicros(), NextSequence()));
  }
}

std::string FleetExport::Refusal() const {
  std::lock_guard lock(lock_);
  return refusal_;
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
    if (ackedFd_ >= 0) ::close(ackedFd_);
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

  /// Everything before `to` is acknowledged: the point is written down first (one write into the
  /// kernel, which a kill of the app does not undo), then wholly acknowledged segments go.
  void Acknowledge(Position to) {
    acked_ = to;
    if (!segments_.empty() && acked_.segment == segments_.back().number && acked_.offset >= segments_.back().size)
      acked_ = {segments_.back().number + 1, 0};  // all of it: the next record starts a new segment
    if (ackedFd_ < 0) ackedFd_ = ::open((folder_ / "spool.acked").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    // Rewritten in place, padded to one length, in a single write.
    char padded[48];
    const int n = std::snprintf(padded, sizeof padded, "%-40s",
                                (std::to_string(acked_.segment) + " " + std::to_string(acked_.offset)).c_str());
    if (ackedFd_ >= 0) (void)!::pwrite(ackedFd_, padded, static_cast<std::size_t>(n), 0);
    while (!segments_.empty() && segments_.front().number < acked_.segment) RemoveOldest();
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
  int ackedFd_ = -1;  // "spool.acked", opened at the first acknowledgement
};

}  // namespace

void FleetExport::Run() {
  ::pthread_setname_np(::pthread_self(), "FleetExport");
  Spool spool(folder_);
  Link link(target_, tls_);
  std::string warned;  // the refusal last told the console, not repeated while it stays the same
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
      std::string chunk = lost > 0 ? Frame(DroppedRecord(sender_, lost, NowMicros(), NextSequence())) : std::string();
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
      const bool opened = link.Open();
      if (link.Refusal() != warned) {
        warned = link.Refusal();
        // The records stay spooled: they go once a collector that passes the check is there.
        if (!warned.empty()) engine::Log::Warning("fleet export: " + warned + "; the records wait in the spool");
        std::lock_guard lock(lock_);
        refusal_ = warned;
      }
      if (opened) {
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
    // The new acknowledged point is written down before anything else: a kill from here on
    // repeats none of these records.
    const auto acked = std::min<std::size_t>(static_cast<std::size_t>(std::max(answered, 0)), inFlight.size());
    if (acked > 0) spool.Acknowledge(inFlight[acked - 1].end);
    for (std::size_t i = 0; i < acked; ++i) {
      if (!inFlight.front().crashFile.empty()) {
        std::error_code error;
        fs::remove(inFlight.front().crashFile, error);
      }
      inFlight.pop_front();
    }
    delivered_.fetch_add(acked);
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
