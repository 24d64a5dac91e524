// launcher remote HOST:PORT: the remote console's client. It keeps what the console's stream says
// is shown ("R" empties it, "E" appends, "S" puts an older line in front) and prints it: new lines
// as they come, and the whole of it again at the end of a batch that reset it or added older
// lines (a cleared screen on a terminal, a form feed in a transcript). On a terminal the typed line
// is edited with libedit (history kept between runs, Tab completes command words) and what comes
// in is printed above it; otherwise lines are read as they are. An empty line asks for older
// messages. Scripts give the lines with -c; the client then ends once the stream is quiet, as it
// does at the end of piped input.
#include <dlfcn.h>
#include <editline/readline.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Debuger/RemoteProtocol.h"
#include "Debuger/WireFormat.h"
#include "DisplayForm.h"
#include "Subcommand.h"
#include "Validators.h"
#include "engine/Errors.h"

namespace launcher {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxIncomingBytes = std::size_t{64} * 1024 * 1024;  // one display form from the console
constexpr std::size_t kShownLimit = 100000;                               // lines kept for redrawing
constexpr auto kRunIdle = std::chrono::milliseconds(200);                 // how long a run of repeats is held open
constexpr std::int32_t kMoreOnEnter = 20;                                 // older messages an empty line asks for
constexpr auto kRetryPause = 1s;
constexpr int kHistoryLength = 1000;
constexpr const char* kPrompt = "> ";
constexpr const char* kHowToOpen =
    " (open one with `launcher run --remote` or the command `remote [PORT]`; a device's through a port forward)";
constexpr auto kRelearnPause = 2s;  // between asking for the words again after a Tab that found nothing

namespace protocol = Zelvane::Debuger::RemoteProtocol;

struct RemoteOptions {
  std::string address;                        // HOST:PORT of a console's "remote"
  bool noColor = false;                       // plain text even on a terminal (as colour "never")
  std::string colour = "auto";                // auto, always or never
  std::optional<std::int32_t> more;           // older messages to ask for after connecting
  bool retry = false;                         // connect again when the connection fails or ends
  std::vector<std::string> commands;          // lines to send, then end once the stream is quiet
  int quietMs = 300;                          // how long nothing new means the stream is quiet
  ViewOptions view;                           // what of the stream is shown, and how
  std::optional<std::filesystem::path> save;  // a plain transcript of what is shown
};

bool SendLine(int fd, std::string_view line) {
  return Zelvane::Debuger::SendAllOnSocket(fd, Zelvane::Debuger::EncodeWireString(line));
}

/// A connected socket, or -1 with `error` set (and `refused` where nothing listened).
int Connect(const std::string& host, const std::string& port, std::string& error, bool& refused) {
  refused = false;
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
      refused = refused || errno == ECONNREFUSED;
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

/// $XDG_STATE_HOME/launcher/remote_history, by default ~/.local/state/launcher/remote_history; empty
/// when neither folder is known.
std::filesystem::path HistoryFile() {
  std::filesystem::path folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    folder = std::filesystem::path(state) / "launcher";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folder = std::filesystem::path(home) / ".local" / "state" / "launcher";
  } else {
    return {};
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder / "remote_history";
}

/// What the console's stream says is shown, as text for the terminal and the transcript.
class Screen {
 public:
  /// `skipFirstBatch` is asked once, as the first string comes.
  Screen(bool terminal, bool colour, MessageFilter filter, const ViewOptions& view, std::ofstream* transcript,
         std::function<bool()> skipFirstBatch)
      : terminal_(terminal),
        colour_(colour),
        filter_(std::move(filter)),
        collapse_(view.collapse),
        time_(view.time),
        transcript_(transcript),
        skipFirstBatch_(std::move(skipFirstBatch)) {}

  /// Takes one string of the stream; returns what to print, and appends to the transcript.
  std::string Take(const std::string& text) {
    if (skipFirstBatch_) skipping_ = std::exchange(skipFirstBatch_, nullptr)();
    std::string out;
    if (text.empty()) {
      if (redraw_ && !skipping_) out = Redraw();
      redraw_ = false;
      batches_ += 1;
      skipping_ = false;
      return out;
    }
    const std::string_view form = std::string_view(text).substr(1);
    if (text[0] == protocol::kReset) {
      shown_.clear();
      redraw_ = true;
      return out;
    }
    if (text[0] == protocol::kWords) {
      commands_.clear();
      for (std::size_t at = 0, end; (end = form.find('\n', at)) != std::string_view::npos; at = end + 1)
        if (end > at) commands_.emplace_back(form.substr(at, end - at));
      return out;
    }
    if (text[0] != protocol::kAppend && text[0] != protocol::kOlder) return out;  // a kind this client does not know
    if (skipping_) return out;
    auto shown = filter_.Apply(form);
    if (!shown) return out;
    if (text[0] == protocol::kAppend) {
      if (!redraw_) out = Print(*shown);
      shown_.push_back(std::move(*shown));
      if (shown_.size() > kShownLimit) shown_.pop_front();
    } else {
      if (shown_.size() < kShownLimit) shown_.push_front(std::move(*shown));
      redraw_ = true;
    }
    return out;
  }

  /// A run of repeats held back, shown now (when the stream is idle, or at its end).
  std::string Flush() {
    if (transcript_ != nullptr) *transcript_ << transcriptRun_.Flush();
    return run_.Flush();
  }
  /// Whether a run of repeats is held back.
  bool Holding() const { return run_.Holding(); }

  /// The console's command words, as it last told them.
  const std::vector<std::string>& Commands() const { return commands_; }
  /// Batches ended so far.
  std::size_t Batches() const { return batches_; }

 private:
  /// A message as it comes: behind its receive time, and held back while it repeats the last.
  std::string Print(const std::string& form) {
    std::string stamp = time_ ? ReceiveStamp(std::chrono::system_clock::now()) : std::string();
    std::string plain = DisplayFormToTerminal(form, false);
    std::string shown = DisplayFormToTerminal(form, colour_);
    if (!collapse_) {
      if (transcript_ != nullptr) *transcript_ << stamp << plain;
      return stamp.append(shown);
    }
    if (transcript_ != nullptr) *transcript_ << transcriptRun_.Feed(std::move(plain), stamp);
    return run_.Feed(std::move(shown), std::move(stamp));
  }

  std::string Redraw() {
    std::string out = Flush();
    out += terminal_ ? "\x1b[2J\x1b[H" : "\f\n";
    if (transcript_ != nullptr) *transcript_ << "\f\n";
    for (const auto& form : shown_) out += Print(form);
    return out + Flush();
  }

  bool terminal_;
  bool colour_;
  MessageFilter filter_;
  bool collapse_;
  bool time_;
  RunCollapser run_, transcriptRun_;
  std::ofstream* transcript_;
  std::function<bool()> skipFirstBatch_;
  bool skipping_ = false;  // the first batch, which holds what was there before the client came
  bool redraw_ = false;
  std::size_t batches_ = 0;
  std::deque<std::string> shown_;
  std::vector<std::string> commands_;
};

/// libedit, opened when the first line editor is made: only `remote` on a terminal edits lines,
/// so every other subcommand starts without the library and what it pulls in.
struct Editline {
  decltype(&::rl_callback_handler_install) callbackHandlerInstall;
  decltype(&::rl_callback_handler_remove) callbackHandlerRemove;
  decltype(&::rl_callback_read_char) callbackReadChar;
  decltype(&::rl_forced_update_display) forcedUpdateDisplay;
  decltype(&::rl_completion_matches) completionMatches;
  decltype(&::using_history) usingHistory;
  decltype(&::stifle_history) stifleHistory;
  decltype(&::read_history) readHistory;
  decltype(&::write_history) writeHistory;
  decltype(&::add_history) addHistory;
  decltype(&::rl_readline_name) readlineName;
  decltype(&::rl_attempted_completion_function) attemptedCompletionFunction;
  decltype(&::rl_attempted_completion_over) attemptedCompletionOver;
  decltype(&::rl_point) point;
  decltype(&::rl_end) end;
  decltype(&::rl_line_buffer) lineBuffer;
  decltype(&::rl_catch_signals) catchSignals;
  decltype(&::rl_getc_function) getcFunction;
};

const Editline& Library() {
  static const Editline library = [] {
    void* handle = ::dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw engine::Error(std::string("line editing needs libedit: ") + ::dlerror());
    const auto take = [handle](auto& slot, const char* name) {
      void* symbol = ::dlsym(handle, name);
      if (symbol == nullptr) throw engine::Error(std::string("libedit has no ") + name);
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    Editline e{};
    take(e.callbackHandlerInstall, "rl_callback_handler_install");
    take(e.callbackHandlerRemove, "rl_callback_handler_remove");
    take(e.callbackReadChar, "rl_callback_read_char");
    take(e.forcedUpdateDisplay, "rl_forced_update_display");
    take(e.completionMatches, "rl_completion_matches");
    take(e.usingHistory, "using_history");
    take(e.stifleHistory, "stifle_history");
    take(e.readHistory, "read_history");
    take(e.writeHistory, "write_history");
    take(e.addHistory, "add_history");
    take(e.readlineName, "rl_readline_name");
    take(e.attemptedCompletionFunction, "rl_attempted_completion_function");
    take(e.attemptedCompletionOver, "rl_attempted_completion_over");
    take(e.point, "rl_point");
    take(e.end, "rl_end");
    take(e.lineBuffer, "rl_line_buffer");
    take(e.catchSignals, "rl_catch_signals");
    take(e.getcFunction, "rl_getc_function");
    return e;
  }();
  return library;
}

/// The typed line on a terminal, through libedit's callback interface, so that the stream can be
/// printed above it between keys. One at a time: libedit's readline interface is global.
class LineEditor {
 public:
  LineEditor(std::filesystem::path historyFile, std::function<std::vector<std::string>()> words)
      : historyFile_(std::move(historyFile)), words_(std::move(words)) {
    const Editline& edit = Library();
    current_ = this;
    *edit.catchSignals = 0;  // Ctrl-C is this client's (`Interrupt`), not the library's
    *edit.getcFunction = &LineEditor::NextKey;
    *edit.readlineName = "launcher";
    *edit.attemptedCompletionFunction = &LineEditor::Complete;
    edit.usingHistory();
    edit.stifleHistory(kHistoryLength);
    if (!historyFile_.empty()) edit.readHistory(historyFile_.c_str());
    edit.callbackHandlerInstall(kPrompt, &LineEditor::Accept);
  }
  ~LineEditor() {
    Library().callbackHandlerRemove();
    current_ = nullptr;
  }
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  /// Takes the keys waiting on standard input.
  void ReadKeys() {
    const std::size_t before = lines_.size();
    Library().callbackReadChar();
    interrupted_ = false;
    // libedit leaves the terminal as for a finished line; installing again starts the next one
    // (but not after the end of input, whose prompt would stay on the screen).
    // (Between the two the terminal is in its cooked mode for a moment: a Ctrl-D that arrives in
    // just that moment is the terminal's end of file, which libedit then waits behind.)
    if (lines_.size() != before && lines_.back()) Library().callbackHandlerInstall(kPrompt, &LineEditor::Accept);
  }
  /// Ctrl-C: clears the line being typed. On an empty line it says how to leave, and the second
  /// Ctrl-C in a row there returns true: the tester is done.
  bool Interrupt() {
    // libedit's count of the line is brought up to date by each key, not by the end of a line.
    const bool empty = freshLine_ || *Library().end == 0;
    const bool again = std::exchange(interrupted_, true);
    if (empty && again) return true;
    if (empty) {
      Hide();
      std::cout << "(Ctrl-C again or Ctrl-D to leave)\n";
      Show();
    } else {
      // The line goes as its own key would take it: libedit offers no call that empties it.
      pendingKeys_ = kKillLine;
      Library().callbackReadChar();
    }
    return false;
  }
  /// Lines finished since the last call; none in the list stands for the end of input (Ctrl-D).
  std::deque<std::optional<std::string>> TakeLines() { return std::exchange(lines_, {}); }
  /// Whether a Tab found no word since the last call (the console may know words not learnt yet).
  bool TakeMissedCompletion() { return std::exchange(missed_, false); }

  /// Clears the prompt and the line being typed, so that output can take their place.
  void Hide() {
    winsize size{};
    const int columns = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    const int row =
        static_cast<int>((std::strlen(kPrompt) + static_cast<std::size_t>(std::max(*Library().point, 0))) / columns);
    std::cout << "\r";
    if (row > 0) std::cout << "\x1b[" << row << "A";
    std::cout << "\x1b[J";
  }
  /// Draws the prompt and the line again below the output.
  void Show() {
    std::cout.flush();
    Library().forcedUpdateDisplay();
  }

 private:
  static void Accept(char* line) {
    if (current_ == nullptr) return;
    if (line == nullptr) {
      current_->lines_.emplace_back(std::nullopt);
      return;
    }
    freshLine_ = true;
    std::string text(line);
    std::free(line);
    if (!text.empty()) {
      Library().addHistory(text.c_str());
      if (!current_->historyFile_.empty()) Library().writeHistory(current_->historyFile_.c_str());
    }
    current_->lines_.emplace_back(std::move(text));
  }

  static char** Complete(const char* text, int start, int) {
    *Library().attemptedCompletionOver = 1;  // words only: no file names
    if (current_ == nullptr) return nullptr;
    for (int i = 0; i < start; ++i)
      if ((*Library().lineBuffer)[i] != ' ') return nullptr;  // only the first word is a command
    current_->matches_.clear();
    const std::string_view prefix(text);
    for (const auto& word : current_->words_())
      if (word.starts_with(prefix)) current_->matches_.push_back(word);
    if (current_->matches_.empty()) current_->missed_ = true;
    current_->nextMatch_ = 0;
    return Library().completionMatches(text, &LineEditor::NextMatch);
  }

  /// The keys libedit reads: any this client puts in front, then the terminal's.
  static int NextKey(FILE*) {
    if (!pendingKeys_.empty()) {
      const auto key = static_cast<unsigned char>(pendingKeys_.front());
      pendingKeys_.erase(0, 1);
      return key;
    }
    freshLine_ = false;
    unsigned char key = 0;
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, &key, 1);
      if (n == 1) return key;
      if (n < 0 && errno == EINTR) continue;
      return EOF;
    }
  }

  static char* NextMatch(const char*, int) {
    if (current_ == nullptr || current_->nextMatch_ >= current_->matches_.size()) return nullptr;
    return ::strdup(current_->matches_[current_->nextMatch_++].c_str());
  }

  static inline LineEditor* current_ = nullptr;
  static inline std::string pendingKeys_;
  static inline bool freshLine_ = true;             // no key since the last line ended
  static constexpr const char* kKillLine = "\x15";  // Ctrl-U: libedit's kill-line
  std::filesystem::path historyFile_;
  std::function<std::vector<std::string>()> words_;
  std::deque<std::optional<std::string>> lines_;
  std::vector<std::string> matches_;
  std::size_t nextMatch_ = 0;
  bool missed_ = false;
  bool interrupted_ = false;  // the last key was Ctrl-C
};

/// Ctrl-C while the line editor runs: a byte down this pipe wakes the session's wait.
int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(interruptPipe[1], &byte, 1);
  errno = saved;
}

/// SIGINT reaches `OnInterrupt` while it lives; the previous handling comes back after.
class InterruptCatcher {
 public:
  InterruptCatcher() {
    if (::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
      throw Failure(std::string("pipe: ") + std::strerror(errno));
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
  }
  ~InterruptCatcher() {
    ::sigaction(SIGINT, &previous_, nullptr);
    for (int& fd : interruptPipe) {
      ::close(fd);
      fd = -1;
    }
  }
  InterruptCatcher(const InterruptCatcher&) = delete;
  InterruptCatcher& operator=(const InterruptCatcher&) = delete;

  /// Whether Ctrl-C was pressed since the last call.
  static bool Take() {
    char bytes[16];
    bool any = false;
    while (::read(interruptPipe[0], bytes, sizeof bytes) > 0) any = true;
    return any;
  }

 private:
  struct sigaction previous_ {};
};

/// Where the lines to send come from.
struct Input {
  LineEditor* editor = nullptr;     // a terminal's keys
  bool sentAny = false;             // a line or a request has been sent
  bool open = true;                 // standard input may bring more
  std::string pending;              // plain input after its last line feed
  std::vector<std::string> script;  // lines given with -c, sent once the first batch has come
  bool scriptSent = false;
  Clock::time_point ended{};  // when the last line was sent after input ended
  Clock::time_point lastRelearn{};
};

enum class SessionEnd { StreamEnded, InputEnded, Failed };

/// Serves one connection until the console ends it, or the input ended and the stream went quiet.
SessionEnd Session(int fd, const RemoteOptions& options, Screen& screen, Input& input) {
  // Requests, not lines: the console answers them without an echo in its view or its log file.
  if (options.more && !SendLine(fd, protocol::MoreRequest(*options.more))) return SessionEnd::StreamEnded;
  if (input.editor != nullptr && !SendLine(fd, protocol::kWordsRequest)) return SessionEnd::StreamEnded;
  const bool scripted = !options.commands.empty();
  const auto quiet = std::chrono::milliseconds(options.quietMs);
  Zelvane::Debuger::WireStringReader reader(kMaxIncomingBytes);
  std::vector<std::string> strings;
  std::vector<char> buffer(65536);
  Clock::time_point lastNews = Clock::now();
  const auto emit = [&](const std::string& out) {
    if (out.empty()) return;
    if (input.editor != nullptr) input.editor->Hide();
    std::cout << out;
    if (input.editor != nullptr) input.editor->Show();
    std::cout.flush();
  };
  const auto send = [&](const std::string& line) {
    input.sentAny = true;
    return SendLine(fd, line.empty() ? protocol::MoreRequest(kMoreOnEnter) : line);
  };
  while (true) {
    const bool inputEnded = scripted ? input.scriptSent : !input.open;
    int timeout = -1;
    if (inputEnded) {
      const auto since = std::max(lastNews, input.ended);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + quiet - Clock::now()).count();
      if (left <= 0) return SessionEnd::InputEnded;
      timeout = static_cast<int>(left);
    }
    // A run of repeats is shown once the stream has been idle a moment.
    if (screen.Holding()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastNews + kRunIdle - Clock::now()).count();
      if (left <= 0) {
        emit(screen.Flush());
      } else if (timeout < 0 || left < timeout) {
        timeout = static_cast<int>(left);
      }
    }
    const bool readInput = !scripted && input.open;
    pollfd ready[3] = {{fd, POLLIN, 0},
                       {readInput ? STDIN_FILENO : -1, POLLIN, 0},
                       {input.editor != nullptr ? interruptPipe[0] : -1, POLLIN, 0}};
    if (::poll(ready, 3, timeout) < 0 && errno != EINTR) {
      TellFailure(std::string("cannot wait for the console: ") + std::strerror(errno));
      return SessionEnd::Failed;
    }
    if (input.editor != nullptr && InterruptCatcher::Take() && input.editor->Interrupt()) {
      input.editor->Hide();
      return SessionEnd::InputEnded;
    }
    if (readInput && (ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      if (input.editor != nullptr) {
        input.editor->ReadKeys();
        for (auto& line : input.editor->TakeLines()) {
          if (!line) {
            input.editor->Hide();           // the prompt goes with the client
            return SessionEnd::InputEnded;  // Ctrl-D: the tester is done
          }
          if (!send(*line)) return SessionEnd::StreamEnded;
        }
        if (input.editor->TakeMissedCompletion() && Clock::now() - input.lastRelearn > kRelearnPause) {
          input.lastRelearn = Clock::now();
          if (!SendLine(fd, protocol::kWordsRequest)) return SessionEnd::StreamEnded;
        }
      } else {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          input.open = false;
          input.ended = Clock::now();
          if (!input.pending.empty()) input.pending.push_back('\n');  // a last line without its line feed
        } else {
          input.pending.append(buffer.data(), static_cast<std::size_t>(n));
        }
        for (std::size_t end; (end = input.pending.find('\n')) != std::string::npos;) {
          std::string line = input.pending.substr(0, end);
          input.pending.erase(0, end + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!send(line)) return SessionEnd::StreamEnded;
        }
      }
    }
    if ((ready[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SessionEnd::StreamEnded;
    strings.clear();
    const bool wellFormed =
        reader.Feed({reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(n)}, strings);
    std::string out;
    for (const auto& text : strings) {
      out += screen.Take(text);
      if (!text.empty()) lastNews = Clock::now();
      // A script's lines go once the console has sent what it held before, so all that follows answers them.
      if (scripted && !input.scriptSent && screen.Batches() > 0) {
        for (const auto& line : input.script)
          if (!send(line)) return SessionEnd::StreamEnded;
        input.scriptSent = true;
        input.ended = Clock::now();
      }
    }
    emit(out);
    if (!wellFormed) {
      TellFailure("the console sent a malformed string");
      return SessionEnd::Failed;
    }
  }
}

/// The remote console's client: shows the console's stream and sends the lines typed.
void Remote(const RemoteOptions& options) {
  const auto colon = options.address.rfind(':');
  if (colon == std::string::npos || colon + 1 == options.address.size()) {
    throw UsageError("expected HOST:PORT, got " + options.address);
  }
  MessageFilter filter;
  try {
    filter = MakeMessageFilter(options.view);
  } catch (const std::exception& error) {
    throw UsageError(error.what());
  }
  std::ofstream transcript;
  if (options.save) {
    transcript.open(*options.save, std::ios::binary | std::ios::trunc);
    if (!transcript) throw Failure("cannot write " + options.save->string() + ": " + std::strerror(errno));
  }
  std::string host = options.address.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = options.address.substr(colon + 1);
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  const bool scripted = !options.commands.empty();
  const bool piped = ::isatty(STDIN_FILENO) == 0;
  Input input;
  // Lines from a script or a pipe get their replies alone: what the console held before is not
  // shown, unless older messages were asked for. (Standard input read first, a pipe that brings
  // nothing, as a watcher's does, shows it.)
  Screen screen(terminal, UseColour(options.noColor ? "never" : options.colour, STDOUT_FILENO), std::move(filter),
                options.view, options.save ? &transcript : nullptr, [&input, scripted, piped, &options] {
                  int waiting = 0;
                  return scripted ||
                         (piped && !options.more &&
                          (input.sentAny || (::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0)));
                });
  input.script = options.commands;
  std::optional<LineEditor> editor;
  std::optional<InterruptCatcher> interrupts;
  if (!scripted && terminal && !piped) {
    editor.emplace(HistoryFile(), [&screen] { return screen.Commands(); });
    input.editor = &*editor;
    interrupts.emplace();
  }
  const auto finish = [&] {
    editor.reset();
    interrupts.reset();
    std::cout.flush();
    if (options.save && !transcript.flush()) throw Failure("cannot write " + options.save->string());
  };
  while (true) {
    std::string error;
    bool refused = false;
    const int fd = Connect(host.empty() ? "127.0.0.1" : host, port, error, refused);
    if (fd < 0) {
      if (!options.retry) {
        finish();
        throw Failure("cannot connect to " + options.address + ": " + error + (refused ? kHowToOpen : ""));
      }
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    const SessionEnd end = Session(fd, options, screen, input);
    if (const std::string held = screen.Flush(); !held.empty()) {
      if (editor) editor->Hide();
      std::cout << held << std::flush;
      if (editor) editor->Show();
    }
    ::close(fd);
    std::cout.flush();
    if (end == SessionEnd::Failed || end == SessionEnd::InputEnded) {
      finish();  // a failure has been told
      return;
    }
    if (!options.retry) {
      if (input.editor != nullptr) input.editor->Hide();
      finish();
      throw Failure("the console closed the connection");
    }
    if (input.editor != nullptr) input.editor->Hide();
    Tell("the console closed the connection; reconnecting");
    if (input.editor != nullptr) input.editor->Show();
    std::this_thread::sleep_for(kRetryPause);
  }
}

Runner DeclareRemote(CLI::App& command) {
  auto options = std::make_shared<RemoteOptions>();
  RemoteOptions& remote = *options;
  command.add_option("address", remote.address, "HOST:PORT, e.g. 127.0.0.1:8888 through a USB port forward")
      ->required();
  auto* colour = AddColourOption(command, remote.colour);
  command.add_flag("--no-color", remote.noColor, "Plain text even on a terminal (as --color never)")->excludes(colour);
  command.add_option("--more", remote.more, "Ask for this many older messages after connecting")
      ->check(WholeFrom(1, std::numeric_limits<std::int32_t>::max()));
  command.add_flag("--retry", remote.retry,
                   "Connect again, once a second, while the console cannot be reached or after it closed");
  command
      .add_option("-c", remote.commands,
                  "Send this line (repeatable, in order), print what comes back until the stream is quiet, and end")
      ->allow_extra_args(false)
      ->default_str("");
  command
      .add_option("--quiet", remote.quietMs,
                  "Milliseconds with nothing new after which the stream counts as quiet (with -c or piped input)")
      ->check(WholeFrom(1, 600000));
  command.add_option("--save", remote.save, "Also write what is shown to this file as plain text");
  command.footer(
      "On a terminal the line is edited in place: history (kept in $XDG_STATE_HOME/launcher/remote_history) "
      "and Tab to complete a command word; Ctrl-C clears the line, a second Ctrl-C on an empty line or Ctrl-D ends. "
      "The end of piped input ends it once the stream is quiet; a console that closes the connection ends it with "
      "status 1.");
  AddViewOptions(command, remote.view);
  return [options] { Remote(*options); };
}

}  // namespace

extern const Subcommand kRemote{"remote",
                                "Connect to a console's remote port: show its messages, send typed lines (an empty "
                                "line asks for 20 older messages)",
                                DeclareRemote};

}  // namespace launcher
