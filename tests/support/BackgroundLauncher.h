// The host left running, as a developer leaves it: a real process whose output is read as it
// comes, interrupted at the end as Ctrl-C would. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace testing_support {

class BackgroundLauncher {
 public:
  using Clock = std::chrono::steady_clock;

  /// Starts `launcher ARGUMENTS` through the shell, standard input empty, standard output and
  /// standard error together in one pipe.
  explicit BackgroundLauncher(const std::string& arguments) {
    Start("exec " + std::string(TESSERA_LAUNCHER) + " " + arguments, false);
  }
  /// A whole shell command line (a build tool that starts the host, say), run the same way in a
  /// process group of its own, which an interruption reaches whole.
  struct Command {
    std::string line;
  };
  explicit BackgroundLauncher(const Command& command) { Start(command.line, true); }
  ~BackgroundLauncher() { Interrupt(); }
  BackgroundLauncher(const BackgroundLauncher&) = delete;
  BackgroundLauncher& operator=(const BackgroundLauncher&) = delete;

  /// Waits until the output after position `from` holds `text`; the position just past it, or
  /// std::string::npos when it did not come within `timeout`.
  std::size_t WaitFor(const std::string& text, std::size_t from = 0,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto at = output_.find(text, from); at != std::string::npos) return at + text.size();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !Read(static_cast<int>(left))) return std::string::npos;
    }
  }
  /// Whether the process is still running.
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return false;
  }
  void Start(const std::string& line, bool ownGroup) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    group_ = ownGroup;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (ownGroup) ::setpgid(0, 0);
      ::dup2(fds[1], STDOUT_FILENO);
      ::dup2(fds[1], STDERR_FILENO);
      const int none = ::open("/dev/null", O_RDONLY);
      ::dup2(none, STDIN_FILENO);
      ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (ownGroup && pid_ > 0) ::setpgid(pid_, pid_);  // whichever of the two runs first
    ::close(fds[1]);
    fd_ = fds[0];
  }

  /// Interrupts the process (SIGINT, or `signal`), reads what is left and returns its exit status;
  /// -1 when it had to be killed because it did not end within ten seconds, or a signal ended it.
  int Interrupt(int signal = SIGINT) {
    if (Running()) {
      ::kill(group_ ? -pid_ : pid_, signal);
      for (const auto deadline = Clock::now() + std::chrono::seconds(10); Running() && Clock::now() < deadline;) {
        Read(10);
      }
      if (Running()) {
        ::kill(group_ ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        status_ = -1;
      }
    }
    while (Read(0)) {
    }
    if (fd_ >= 0) ::close(fd_), fd_ = -1;
    return status_;
  }
  /// What it printed so far.
  const std::string& Output() const { return output_; }

 private:
  // Reads what came within `timeoutMs`; false at the end of the output or when nothing came.
  bool Read(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool group_ = false;
  int fd_ = -1;
  int status_ = -1;
  std::string output_;
};

}  // namespace testing_support
