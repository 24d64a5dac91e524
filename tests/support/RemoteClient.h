// A remote-console client for tests: a real TCP connection to 127.0.0.1 that sends and receives
// strings in the wire format, every wait bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Debuger/WireFormat.h"
#include "FreePort.h"

namespace testing_support {

class RemoteClient {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RemoteClient(std::uint16_t port) : reader_(64 * 1024 * 1024) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~RemoteClient() { Close(); }
  RemoteClient(const RemoteClient&) = delete;
  RemoteClient& operator=(const RemoteClient&) = delete;

  bool Connected() const { return connected_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  /// Ends the sending side only (a half close): the console sees the end of input, and replies
  /// still come in.
  void ShutdownSending() { ::shutdown(fd_, SHUT_WR); }

  /// Sends one string in the wire format.
  bool Send(std::string_view text) { return SendRaw(Zelvane::Debuger::EncodeWireString(text)); }
  /// Sends bytes as they are.
  bool SendRaw(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  /// The next string, or none when nothing came in time or the console closed the stream.
  std::optional<std::string> Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto deadline = Clock::now() + timeout;
    while (pending_.empty()) {
      if (!Fill(deadline)) return std::nullopt;
    }
    std::string next = std::move(pending_.front());
    pending_.pop_front();
    return next;
  }

  /// Reads strings until `done` holds for all read so far; returns them (empty-string batch ends kept).
  std::vector<std::string> ReadUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                     std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    std::vector<std::string> got;
    const auto deadline = Clock::now() + timeout;
    while (!done(got)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      auto next = Next(left);
      if (!next) break;
      got.push_back(std::move(*next));
    }
    return got;
  }

  /// Whether the console closed the connection within the timeout (strings before that are dropped).
  bool ClosedByPeer(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      pending_.clear();
      if (!Fill(deadline)) return eof_;
    }
    return eof_;
  }

 private:
  bool Fill(Clock::time_point deadline) {
    if (eof_ || fd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
    std::uint8_t buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    std::vector<std::string> strings;
    reader_.Feed({buffer, static_cast<std::size_t>(n)}, strings);
    for (auto& s : strings) pending_.push_back(std::move(s));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  Zelvane::Debuger::WireStringReader reader_;
  std::deque<std::string> pending_;
};

}  // namespace testing_support
