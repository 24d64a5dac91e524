// The host on a pseudo-terminal, as a tester at a keyboard runs it: keys written to the terminal,
// the screen read back, every wait bounded; and the host in the background with its output
// discarded. Both end their process when they go.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "LauncherProcess.h"

namespace testing_support {

namespace detail {
/// Replaces the calling (child) process with `launcher ARGUMENTS`, `environment` set first.
[[noreturn]] inline void ExecLauncher(const std::string& arguments,
                                      const std::vector<std::pair<std::string, std::string>>& environment) {
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  // The launcher's command may be an emulator and the program (a cross build).
  std::vector<std::string> words = Words(TESSERA_LAUNCHER);
  const std::vector<std::string> given = Words(arguments);
  words.insert(words.end(), given.begin(), given.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

}  // namespace detail

using Environment = std::vector<std::pair<std::string, std::string>>;

/// `launcher ARGUMENTS` on a new pseudo-terminal of 100 columns.
class PtyProcess {
 public:
  explicit PtyProcess(const std::string& arguments, const Environment& environment = {}) {
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 100;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) detail::ExecLauncher(arguments, environment);
    if (master_ >= 0) ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ~PtyProcess() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  bool Started() const { return pid_ > 0 && master_ >= 0; }

  /// Types `keys` on the terminal.
  void Type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t n = ::write(master_, keys.data(), keys.size());
      if (n <= 0) return;
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  /// Reads the screen until `done` holds for all of it since `from` (or the time is up); whether it did.
  bool WaitFor(const std::function<bool(std::string_view)>& done, std::size_t from = 0,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(std::string_view(screen_).substr(std::min(from, screen_.size())))) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Fill(left)) return false;
    }
    return true;
  }
  /// Reads the screen until it holds `text` after `from`; where it starts, or none.
  std::optional<std::size_t> WaitForText(std::string_view text, std::size_t from = 0,
                                         std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    if (!WaitFor([&](std::string_view s) { return s.find(text) != std::string_view::npos; }, from, timeout))
      return std::nullopt;
    return screen_.find(text, from);
  }

  /// The process's exit status once it ended within `timeout` (reading the screen meanwhile), -1
  /// for a signal, -2 when it is still running.
  int Exit(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        Fill(std::chrono::milliseconds(50));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Fill(std::chrono::milliseconds(10));
    }
    return -2;
  }

  /// Everything the terminal showed so far, escapes included.
  const std::string& Screen() const { return screen_; }

 private:
  bool Fill(std::chrono::milliseconds timeout) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;  // the terminal's other side has closed
    screen_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string screen_;
};

/// `launcher ARGUMENTS` in the background, its output discarded; killed when the object goes.
class DiscardingLauncher {
 public:
  explicit DiscardingLauncher(const std::string& arguments, const Environment& environment = {}) {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      detail::ExecLauncher(arguments, environment);
    }
  }
  ~DiscardingLauncher() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  DiscardingLauncher(const DiscardingLauncher&) = delete;
  DiscardingLauncher& operator=(const DiscardingLauncher&) = delete;

 private:
  pid_t pid_ = -1;
};

/// Whether something on this machine listens on TCP `port` (read from /proc, without connecting,
/// so a console that serves one client is not taken).
inline bool Listening(std::uint16_t port) {
  char hex[8];
  std::snprintf(hex, sizeof hex, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* file = std::fopen(table, "r");
    if (file == nullptr) continue;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      found = state == "0A" && local.size() > 5 && local.ends_with(hex);
    }
    std::fclose(file);
    if (found) return true;
  }
  return false;
}

/// Waits until `port` is listened on; whether it was within `timeout`.
inline bool WaitUntilListening(std::uint16_t port,
                               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
  for (const auto deadline = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < deadline;) {
    if (Listening(port)) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace testing_support
