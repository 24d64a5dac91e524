// launcher log [FILE|APPDIR]: prints a console's log files as the remote client shows the stream.
// A log file is the console's display forms one after another, each followed by a line feed; as a
// display form may hold line feeds of its own, an entry is told by its colour tags: it starts with
// one at the top level and ends where that tag closes. Files are named by the local time they were
// started ("yyyy-MM-dd-HH-mm-ss.log", a "-N" after the time when two started in one second), so
// names sort by time. Following reads what is appended and, once a newer file appears, the rest of
// the current one before moving on. Nothing in a file says which run wrote it; a file whose first
// entry is the console's reply to "log" is where a run started writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "Commands.h"
#include "DisplayForm.h"
#include "Subcommand.h"
#include "Validators.h"
#include "engine/Errors.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

constexpr auto kFollowPause = 100ms;  // the writer appends ten times a second at most
// An entry is held whole up to this size; past it only its beginning is kept, and it is shown cut
// with its size, so a file without entry ends is read in bounded memory.
constexpr std::size_t kLongestEntryShown = std::size_t{1} << 20;
// The console's reply when its "log" command starts the writer: the first entry of a run's file.
constexpr std::string_view kWriterStarted = "= \u5f00\u59cb\u5f02\u6b65\u5199\u5165Log";

struct LogOptions {
  std::optional<fs::path> source;   // a log file, a log folder or an app folder
  bool follow = false;              // keep reading, into newer files as they appear
  bool all = false;                 // every file of the folder, oldest first
  std::optional<std::size_t> last;  // only the last N entries shown
  std::optional<std::string> since;
  ViewOptions view;
  std::string colour = "auto";
  bool plain = false;  // --color never, as it was first spelled
};

/// Cuts a log's bytes, as they come, into entries. The scan resumes where it stopped, and an entry
/// longer than the bound keeps only its beginning, so time and memory grow with the file only.
class EntryReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }

  /// The entries complete so far; at the end of a file (`atEnd`) whatever is left is one too.
  std::vector<std::string> Take(bool atEnd) {
    constexpr std::string_view kOpen = "<color=";
    std::vector<std::string> entries;
    while (true) {
      if (!inEntry_) {
        const std::size_t start = std::min(buffer_.find_first_not_of('\n'), buffer_.size());
        buffer_.erase(0, start);
        if (buffer_.empty()) break;
        // Too little to tell a console's entry from a line of another writer: wait for more.
        if (!atEnd && buffer_.size() < kOpen.size() && kOpen.starts_with(buffer_)) break;
        inEntry_ = true;
        console_ = buffer_.starts_with(kOpen);
      }
      const std::size_t end = Scan();
      if (end == std::string::npos) break;
      entries.push_back(Finish(end));
    }
    if (inEntry_ && atEnd) {
      entries.push_back(Finish(buffer_.size()));
    } else if (inEntry_ && (cutting_ || buffer_.size() > kLongestEntryShown)) {
      Cut();
    }
    return entries;
  }

 private:
  /// One past the current entry's end in the buffer, or npos while it is incomplete.
  std::size_t Scan() {
    const std::string_view text(buffer_);
    if (!console_) {
      // Not the console's: a line is an entry.
      const auto feed = text.find('\n', scanned_);
      scanned_ = feed == std::string_view::npos ? text.size() : feed;
      return feed == std::string_view::npos ? feed : feed + 1;
    }
    constexpr std::string_view kOpen = "<color=", kClose = "</color>";
    while (true) {
      const auto at = text.find('<', scanned_);
      if (at == std::string_view::npos) {
        scanned_ = text.size();
        return at;
      }
      // A tag cut off by the end of what has come is looked at again once more has.
      const std::string_view tail = text.substr(at);
      if (tail.size() < kClose.size() && (kOpen.starts_with(tail) || kClose.starts_with(tail))) {
        scanned_ = at;
        return std::string_view::npos;
      }
      scanned_ = at + 1;
      if (tail.starts_with(kOpen)) {
        depth_ += 1;
      } else if (tail.starts_with(kClose) && --depth_ <= 0) {
        return at + kClose.size();
      }
    }
  }

  /// Keeps the beginning of an entry too long to hold and lets go of what has been scanned since.
  void Cut() {
    if (!cutting_) {
      kept_ = buffer_.substr(0, kLongestEntryShown);
      cutting_ = true;
    }
    cutBytes_ += scanned_;
    buffer_.erase(0, scanned_);
    scanned_ = 0;
  }

  std::string Finish(std::size_t end) {
    std::string entry;
    if (cutting_) {
      entry = std::exchange(kept_, {});
      entry.append("\n[cut: the entry holds " + std::to_string(cutBytes_ + end) + " bytes; the first " +
                   std::to_string(kLongestEntryShown) + " are shown]\n");
    } else {
      entry = buffer_.substr(0, end);
    }
    buffer_.erase(0, end);
    inEntry_ = cutting_ = false;
    scanned_ = cutBytes_ = 0;
    depth_ = 0;
    return entry;
  }

  std::string buffer_;
  bool inEntry_ = false;
  bool console_ = false;  // a console's entry, ended by its colour tag, rather than a line
  std::size_t scanned_ = 0;
  int depth_ = 0;
  bool cutting_ = false;
  std::string kept_;          // the shown beginning of the entry being cut
  std::size_t cutBytes_ = 0;  // how much of it has been let go of, its beginning included
};

/// The local time a file's name says it was started, and its number among files started in the
/// same second; none for a name of another shape.
std::optional<std::pair<std::time_t, int>> NameTime(const fs::path& file) {
  const std::string stem = file.stem().string();
  std::tm local{};
  local.tm_isdst = -1;
  int suffix = 0;
  char rest = 0;
  const int fields = std::sscanf(stem.c_str(), "%4d-%2d-%2d-%2d-%2d-%2d-%d%c", &local.tm_year, &local.tm_mon,
                                 &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &suffix, &rest);
  if (fields != 6 && fields != 7) return std::nullopt;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  return std::pair{std::mktime(&local), suffix};
}

/// Log files in start order: by the time in their names, then their number in that second.
bool StartedBefore(const fs::path& a, const fs::path& b) {
  const auto at = NameTime(a), bt = NameTime(b);
  if (at && bt && *at != *bt) return *at < *bt;
  if (at.has_value() != bt.has_value()) return at.has_value();
  return a.filename() < b.filename();
}

/// The log files in `folder`, oldest first.
std::vector<fs::path> LogFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".log" && it->is_regular_file(error)) files.push_back(it->path());
  std::sort(files.begin(), files.end(), StartedBefore);
  return files;
}

/// The first file in `folder` newer than `file` (any file when `file` is empty).
std::optional<fs::path> NextFile(const fs::path& folder, const fs::path& file) {
  for (const auto& candidate : LogFiles(folder))
    if (file.empty() || StartedBefore(file, candidate)) return candidate;
  return std::nullopt;
}

/// Appends what `file` holds past `offset` to `reader`, moving `offset` on; `drain` runs after
/// each step, so that no more than a step is held.
void ReadFrom(const fs::path& file, std::uint64_t& offset, EntryReader& reader, const std::function<void()>& drain) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure("cannot read " + file.string() + ": " + std::strerror(errno));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw Failure("cannot read " + file.string() + ": " + std::strerror(error));
    }
    if (n == 0) break;
    reader.Feed({buffer, static_cast<std::size_t>(n)});
    offset += static_cast<std::uint64_t>(n);
    drain();
  }
  ::close(fd);
}

/// A `--since` time: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with a T), "HH:MM[:SS]" today, or
/// "N" with s, m, h or d for that long ago.
std::time_t ParseSince(const std::string& text, std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  local.tm_isdst = -1;
  char unit = 0, rest = 0;
  long amount = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%ld%c%c", &amount, &unit, &rest) == 2 && amount >= 0) {
    const long scale = unit == 's' ? 1 : unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (scale != 0) return now - amount * scale;
  }
  const int date =
      std::sscanf(text.c_str(), "%4d-%2d-%2d%*[ T]%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &rest);
  if (date >= 3 && date <= 6 && (date != 4)) {
    local = {};
    local.tm_isdst = -1;
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = date >= 5 ? hour : 0;
    local.tm_min = date >= 5 ? minute : 0;
    local.tm_sec = date == 6 ? second : 0;
    return std::mktime(&local);
  }
  const int clock = std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &rest);
  if (clock == 2 || clock == 3) {
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = clock == 3 ? second : 0;
    return std::mktime(&local);
  }
  throw UsageError("--since: not a time: '" + text +
                   "' (YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], HH:MM[:SS] today, or 30s, 10m, 2h, 1d ago)");
}

/// The time an entry's text gives ("[HH:MM:SS]" after its mark), on the file's day; none without.
std::optional<std::time_t> EntryTime(std::string_view form, std::time_t fileStart) {
  const auto open = form.find('[');
  if (open == std::string_view::npos || open > 40 || form.size() < open + 10 || form[open + 9] != ']')
    return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  if (std::sscanf(std::string(form.substr(open + 1, 8)).c_str(), "%2d:%2d:%2d", &hour, &minute, &second) != 3)
    return std::nullopt;
  std::tm local{};
  ::localtime_r(&fileStart, &local);
  local.tm_isdst = -1;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  std::time_t at = std::mktime(&local);
  if (at + 60 < fileStart) at += 86400;  // past midnight since the file began
  return at;
}

std::string LocalClock(std::time_t at) {
  std::tm local{};
  ::localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

/// Where `launcher run` notes each start of the app whose log folder is `folder`.
fs::path StartMark(const fs::path& folder) { return folder.parent_path() / ".launcher-last-start"; }

/// Prints a console's log files as the remote client shows its stream.
class LogPrinter {
 public:
  LogPrinter(const LogOptions& options, bool colour) : options_(options), colour_(colour) {
    try {
      filter_ = MakeMessageFilter(options.view);
    } catch (const std::exception& error) {
      throw UsageError(error.what());
    }
    if (options.since) since_ = ParseSince(*options.since, std::time(nullptr));
  }

  /// The time of `--since`, read once for the files chosen and the entries shown alike.
  std::optional<std::time_t> Since() const { return since_; }

  /// A new file begins: marked when more than one file is shown.
  void BeginFile(const fs::path& file, bool marked) {
    const auto named = NameTime(file);
    fileStart_ = named ? named->first : 0;
    lastTime_ = fileStart_;
    firstEntry_ = true;
    marked_ = marked;
    file_ = file;
  }

  void Entry(const std::string& form) {
    if (firstEntry_ && marked_) {
      const bool run = DisplayFormType(form) == Zelvane::Debuger::MessageType::OUTPUT &&
                       DisplayFormToTerminal(form, false).starts_with(kWriterStarted);
      Mark(run ? "a run starts writing its log: " + file_.filename().string()
               : "the log goes on in " + file_.filename().string());
    }
    firstEntry_ = false;
    if (const auto at = EntryTime(form, fileStart_)) lastTime_ = *at;
    if (since_ && lastTime_ < *since_) return;
    const auto shown = filter_.Apply(form);
    if (!shown) return;
    std::string text = DisplayFormToTerminal(*shown, colour_);
    std::string stamp = options_.view.time ? ReceiveStamp(Clock::now()) : std::string();
    if (options_.view.collapse) {
      Emit(collapser_.Feed(std::move(text), std::move(stamp)), true);
    } else {
      Emit(stamp.append(text), true);
    }
  }

  /// Shows what is held back: a run of repeats, and with -n the last entries once the files end.
  void Flush(bool end) {
    Emit(collapser_.Flush(), true);
    if (end && holding_) {
      holding_ = false;
      for (auto& [text, entry] : held_) std::cout << text;
      held_.clear();
    }
    std::cout.flush();
  }

  /// From now on entries are shown as they come, not kept for -n.
  void Release() { Flush(true); }

  void Mark(const std::string& what) {
    Emit(
        colour_ ? "\x1b[2m\u2500\u2500 " + what + " \u2500\u2500\x1b[0m\n" : "\u2500\u2500 " + what + " \u2500\u2500\n",
        false);
  }

  std::time_t FileStart() const { return fileStart_; }

 private:
  void Emit(std::string text, bool entry) {
    if (text.empty()) return;
    if (!holding_) {
      std::cout << text;
      return;
    }
    held_.emplace_back(std::move(text), entry);
    if (entry) ++heldEntries_;
    while (heldEntries_ > *options_.last) {
      heldEntries_ -= held_.front().second ? 1 : 0;
      held_.pop_front();
    }
    // A mark is kept only where an entry of its file follows it.
    while (held_.size() > 1 && !held_.front().second && !held_[1].second) held_.pop_front();
  }

  const LogOptions& options_;
  bool colour_;
  MessageFilter filter_;
  RunCollapser collapser_;
  std::optional<std::time_t> since_;
  std::time_t fileStart_ = 0;
  std::time_t lastTime_ = 0;
  bool firstEntry_ = true;
  bool marked_ = false;
  fs::path file_;
  bool holding_ = options_.last.has_value();
  std::deque<std::pair<std::string, bool>> held_;
  std::size_t heldEntries_ = 0;
};

void PrintLog(const LogOptions& options) {
  // A file, a log folder, or an app folder whose Persistent/Log holds the files.
  const fs::path source = options.source ? *options.source : SampleAppFolder();
  fs::path folder;
  fs::path file;
  std::error_code error;
  if (fs::is_regular_file(source, error)) {
    file = source;
    folder = source.parent_path().empty() ? fs::path(".") : source.parent_path();
  } else if (fs::is_directory(source, error)) {
    folder = fs::is_directory(source / "Persistent", error) ? source / "Persistent" / "Log" : source;
  } else {
    throw Failure("no log file or app folder at " + source.string());
  }
  const std::string colourMode = options.plain ? "never" : options.colour;
  LogPrinter printer(options, UseColour(colourMode, STDOUT_FILENO));
  // The files read before any following: the one given, every one, those from --since on, or the newest.
  std::vector<fs::path> files;
  if (!file.empty()) {
    files.push_back(file);
  } else {
    files = LogFiles(folder);
    if (files.empty() && !options.follow)
      throw Failure("no log files in " + folder.string() + " (the console's command \"log\" starts one)");
    if (options.since && !options.all) {
      // From the file in force at that time: the last one started by then.
      const std::time_t since = *printer.Since();
      std::size_t first = 0;
      for (std::size_t i = 0; i < files.size(); ++i)
        if (const auto named = NameTime(files[i]); named && named->first <= since) first = i;
      files.erase(files.begin(), files.begin() + static_cast<std::ptrdiff_t>(first));
    } else if (!options.all && !files.empty()) {
      files.erase(files.begin(), files.end() - 1);
    }
  }
  // Marks tell files apart: once there is more than one to tell.
  const bool marked = files.size() > 1;
  EntryReader reader;
  const auto take = [&](bool atEnd) {
    for (const auto& entry : reader.Take(atEnd)) printer.Entry(entry);
  };
  const auto drain = [&] { take(false); };
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool current = options.follow && i + 1 == files.size();
    printer.BeginFile(files[i], marked);
    offset = 0;
    ReadFrom(files[i], offset, reader, drain);
    take(!current);
    if (!current) printer.Flush(false);
  }
  if (!options.follow) {
    printer.Flush(true);
    return;
  }
  file = files.empty() ? fs::path() : files.back();
  printer.Release();
  if (file.empty()) {
    Tell("waiting for the first log file in " + folder.string() + " (the console's command \"log\" starts one)");
  } else if (struct stat mark{}; ::stat(StartMark(folder).c_str(), &mark) == 0 && printer.FileStart() > 0 &&
                                 printer.FileStart() + 1 < mark.st_mtime) {
    Tell("the newest log file started before the app's last start (" + LocalClock(mark.st_mtime) +
         "): that run writes no log unless its console's \"log\" is typed; following it all the same");
  }
  while (std::cout.good()) {
    // Looked for first: once a newer file has started nothing more goes into the current one, so
    // reading it now finishes it.
    const auto next = NextFile(folder, file);
    if (!file.empty()) ReadFrom(file, offset, reader, drain);
    take(next.has_value());
    printer.Flush(false);
    if (next) {
      file = *next;
      offset = 0;
      printer.BeginFile(file, true);
    } else {
      std::this_thread::sleep_for(kFollowPause);
    }
  }
  // Standard output went away (a closed pipe): main says why.
}

Runner DeclareLog(CLI::App& command) {
  auto options = std::make_shared<LogOptions>();
  command.add_option("source", options->source,
                     "A log file, a log folder or an app folder (default: the sample app's, the newest file of its "
                     "Persistent/Log)");
  command.add_flag("--follow,-f", options->follow,
                   "Keep printing what is written, moving on to each newer file; waits for the first one");
  command.add_flag("--all", options->all, "Every file of the folder in order, each marked, a run's first file as such");
  command.add_option("-n", options->last, "Only the last N entries shown (then, with --follow, what comes)");
  command.add_option("--since", options->since,
                     "Only entries from this time on: YYYY-MM-DD, YYYY-MM-DD HH:MM[:SS], HH:MM[:SS] (today), or "
                     "30s, 10m, 2h, 1d ago; entries without a time of their own take their file's or the last one's");
  AddColourOption(command, options->colour);
  command.add_flag("--plain", options->plain, "No colour, even on a terminal (as --color never)");
  AddViewOptions(command, options->view);
  return [options] { PrintLog(*options); };
}

}  // namespace

extern const Subcommand kLog{
    "log",
    "Print a console's log files, in colour on a terminal; --follow keeps reading, into newer files as they start",
    DeclareLog};

}  // namespace launcher
