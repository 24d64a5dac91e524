// launcher remote HOST:PORT: the remote console's client. It keeps what the console's stream says
// is shown ("R" empties it, "E" appends, "S" puts an older line in front) and prints it: new lines
// as they come, and the whole of it again at the end of a batch that reset it or added older
// lines (a cleared screen on a terminal, a form feed in a transcript). Typed lines go to the
// console; an empty line asks for older messages.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iostream>
#include <thread>
#include <vector>

#include "Commands.h"
#include "Debuger/WireFormat.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxIncomingBytes = 64 * 1024 * 1024;  // one display form from the console
constexpr std::size_t kShownLimit = 100000;                   // lines kept for redrawing
constexpr const char* kMoreOnEnter = "rlmore 20";
constexpr auto kRetryPause = 1s;

bool SendLine(int fd, std::string_view line) {
  return Zelvane::Debuger::SendAllOnSocket(fd, Zelvane::Debuger::EncodeWireString(line));
}

/// A connected socket, or -1 with `error` set.
int Connect(const std::string& host, const std::string& port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (const int failed = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); failed != 0) {
    error = ::gai_strerror(failed);
    return -1;
  }
  int fd = -1;
  for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
    fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (fd >= 0 && ::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

class Screen {
 public:
  Screen(bool terminal, bool colour) : terminal_(terminal), colour_(colour) {}

  /// Takes one string of the stream.
  void Take(const std::string& text) {
    if (text.empty()) {
      if (redraw_) Redraw();
      redraw_ = false;
      std::cout.flush();
      return;
    }
    const std::string line = DisplayFormToTerminal(std::string_view(text).substr(1), colour_);
    switch (text[0]) {
      case 'R':
        shown_.clear();
        redraw_ = true;
        break;
      case 'E':
        shown_.push_back(line);
        if (shown_.size() > kShownLimit) shown_.pop_front();
        if (!redraw_) std::cout << line;
        break;
      case 'S':
        if (shown_.size() < kShownLimit) shown_.push_front(line);
        redraw_ = true;
        break;
      default:
        break;  // a kind this client does not know
    }
  }

 private:
  void Redraw() {
    std::cout << (terminal_ ? "\x1b[2J\x1b[H" : "\f\n");
    for (const auto& line : shown_) std::cout << line;
  }

  bool terminal_;
  bool colour_;
  bool redraw_ = false;
  std::deque<std::string> shown_;
};

enum class SessionEnd { StreamEnded, Failed };

/// Serves one connection until the console ends it.
SessionEnd Session(int fd, const RemoteOptions& options, Screen& screen, bool& stdinOpen, std::string& pendingInput) {
  if (options.more && !SendLine(fd, "rlmore " + std::to_string(*options.more))) return SessionEnd::StreamEnded;
  Zelvane::Debuger::WireStringReader reader(kMaxIncomingBytes);
  std::vector<std::string> strings;
  std::vector<char> buffer(65536);
  while (true) {
    pollfd ready[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, static_cast<short>(stdinOpen ? POLLIN : 0), 0}};
    if (::poll(ready, stdinOpen ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return SessionEnd::Failed;
    }
    if (stdinOpen && (ready[1].revents & (POLLIN | POLLHUP)) != 0) {
      const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
      if (n <= 0) {
        stdinOpen = false;
      } else {
        pendingInput.append(buffer.data(), static_cast<std::size_t>(n));
      }
      for (std::size_t end; (end = pendingInput.find('\n')) != std::string::npos;) {
        std::string line = pendingInput.substr(0, end);
        pendingInput.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!SendLine(fd, line.empty() ? kMoreOnEnter : line)) return SessionEnd::StreamEnded;
      }
    }
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SessionEnd::StreamEnded;
    strings.clear();
    const bool wellFormed = reader.Feed({reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(n)}, strings);
    for (const auto& text : strings) screen.Take(text);
    if (!wellFormed) {
      std::cerr << "launcher remote: the console sent a malformed string\n";
      return SessionEnd::Failed;
    }
  }
}

}  // namespace

std::string DisplayFormToTerminal(std::string_view form, bool colour) {
  std::string out;
  std::vector<std::string> colours;  // open colour tags, innermost last
  std::size_t at = 0;
  while (at < form.size()) {
    const auto open = form.find('<', at);
    out.append(form.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at));
    if (open == std::string_view::npos) break;
    const auto close = form.find('>', open);
    if (close == std::string_view::npos) {
      out.append(form.substr(open));
      break;
    }
    const std::string_view tag = form.substr(open + 1, close - open - 1);
    std::string code;
    bool known = true;
    if (tag.starts_with("color=#") && (tag.size() == 13 || tag.size() == 15)) {
      const auto channel = [&](std::size_t i) { return std::to_string(std::stoi(std::string(tag.substr(7 + 2 * i, 2)), nullptr, 16)); };
      try {
        colours.push_back("\x1b[38;2;" + channel(0) + ";" + channel(1) + ";" + channel(2) + "m");
        code = colours.back();
      } catch (const std::exception&) {
        known = false;
      }
    } else if (tag == "/color") {
      if (!colours.empty()) colours.pop_back();
      code = colours.empty() ? "\x1b[39m" : colours.back();
    } else if (tag == "i" || tag == "/i" || tag == "b" || tag == "/b") {
      code = tag == "i" ? "\x1b[3m" : tag == "/i" ? "\x1b[23m" : tag == "b" ? "\x1b[1m" : "\x1b[22m";
    } else {
      known = false;
    }
    if (!known) {
      out.append(form.substr(open, close - open + 1));  // text that only looks like a tag
    } else if (colour) {
      out.append(code);
    }
    at = close + 1;
  }
  if (colour) out.append("\x1b[0m");
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

int RemoteCommand(const RemoteOptions& options) {
  const auto colon = options.address.rfind(':');
  if (colon == std::string::npos || colon + 1 == options.address.size()) {
    std::cerr << "launcher remote: expected HOST:PORT, got " << options.address << "\n";
    return 2;
  }
  std::string host = options.address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = options.address.substr(colon + 1);
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  Screen screen(terminal, UseColour(options.noColor ? "never" : options.colour, STDOUT_FILENO));
  bool stdinOpen = true;
  std::string pendingInput;
  while (true) {
    std::string error;
    const int fd = Connect(host.empty() ? "127.0.0.1" : host, port, error);
    if (fd < 0) {
      if (!options.retry) {
        std::cerr << "launcher remote: cannot connect to " << options.address << ": " << error << "\n";
        return 1;
      }
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    const SessionEnd end = Session(fd, options, screen, stdinOpen, pendingInput);
    ::close(fd);
    std::cout.flush();
    if (end == SessionEnd::Failed) return 1;
    if (!options.retry) return 0;
    std::cerr << "launcher remote: the console closed the connection; reconnecting\n";
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace launcher
