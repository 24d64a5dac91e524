// launcher log [FILE|APPDIR]: prints a console's log files as the remote client shows the stream.
// A log file is the console's display forms one after another, each followed by a line feed; as a
// display form may hold line feeds of its own, an entry is told by its colour tags: it starts with
// one at the top level and ends where that tag closes. Files are named by the local time they were
// started ("yyyy-MM-dd-HH-mm-ss.log"), so the newest file has the greatest name. Following reads
// what is appended and, once a newer file appears, the rest of the current one before moving on.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

constexpr auto kFollowPause = 100ms;  // the writer appends ten times a second at most

struct LogOptions {
  std::optional<fs::path> source;  // a log file, a log folder or an app folder
  bool follow = false;             // keep reading, into newer files as they appear
  std::string types;
  std::optional<std::string> grep;
  bool noStack = false;
  bool plain = false;  // no colour even on a terminal
};

/// Cuts a log's bytes, as they come, into entries.
class EntryReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }

  /// The entries complete so far; at the end of a file (`atEnd`) whatever is left is one too.
  std::vector<std::string> Take(bool atEnd) {
    std::vector<std::string> entries;
    std::size_t at = 0;
    while (true) {
      while (at < buffer_.size() && buffer_[at] == '\n') ++at;
      if (at == buffer_.size()) break;
      const std::size_t end = EntryEnd(at);
      if (end == std::string::npos) break;
      entries.push_back(buffer_.substr(at, end - at));
      at = end;
    }
    buffer_.erase(0, at);
    if (atEnd && !buffer_.empty()) entries.push_back(std::exchange(buffer_, {}));
    return entries;
  }

 private:
  /// One past the entry that starts at `begin`, or npos while it is incomplete.
  std::size_t EntryEnd(std::size_t begin) const {
    const std::string_view text(buffer_);
    if (!text.substr(begin).starts_with("<color=")) {
      // Not the console's: a line is an entry.
      const auto feed = text.find('\n', begin);
      return feed == std::string_view::npos ? feed : feed + 1;
    }
    int depth = 0;
    for (std::size_t at = begin; (at = text.find('<', at)) != std::string_view::npos;) {
      if (text.substr(at).starts_with("<color=")) {
        depth += 1;
      } else if (text.substr(at).starts_with("</color>")) {
        depth -= 1;
        if (depth == 0) return at + std::string_view("</color>").size();
      }
      at += 1;
    }
    return std::string_view::npos;
  }

  std::string buffer_;
};

/// The log files in `folder`, oldest first.
std::vector<fs::path> LogFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().extension() == ".log" && it->is_regular_file(error)) files.push_back(it->path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  return files;
}

/// The first file in `folder` newer than `file` (any file when `file` is empty).
std::optional<fs::path> NextFile(const fs::path& folder, const fs::path& file) {
  for (const auto& candidate : LogFiles(folder))
    if (file.empty() || candidate.filename() > file.filename()) return candidate;
  return std::nullopt;
}

/// Appends what `file` holds past `offset` to `reader`, moving `offset` on; `drain` runs after
/// each step, so that no more than a step is held.
void ReadFrom(const fs::path& file, std::uint64_t& offset, EntryReader& reader, const std::function<void()>& drain) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw engine::Error("cannot read " + file.string() + ": " + std::strerror(errno));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw engine::Error("cannot read " + file.string() + ": " + std::strerror(error));
    }
    if (n == 0) break;
    reader.Feed({buffer, static_cast<std::size_t>(n)});
    offset += static_cast<std::uint64_t>(n);
    drain();
  }
  ::close(fd);
}

/// Prints a console's log files as the remote client shows its stream.
void PrintLog(const LogOptions& options) {
  MessageFilter filter;
  try {
    filter = MakeMessageFilter(options.types, options.grep, options.noStack);
  } catch (const std::exception& error) {
    throw UsageError(error.what());
  }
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
  if (file.empty()) {
    const auto files = LogFiles(folder);
    if (!files.empty()) {
      file = files.back();
    } else if (!options.follow) {
      throw Failure("no log files in " + folder.string() + " (the console's command \"log\" starts one)");
    }
  }

  const bool colour = !options.plain && UseColour("auto", STDOUT_FILENO);
  EntryReader reader;
  const auto print = [&](bool atEnd) {
    for (const auto& entry : reader.Take(atEnd))
      if (const auto shown = filter.Apply(entry)) std::cout << DisplayFormToTerminal(*shown, colour);
    std::cout.flush();
  };
  const auto drain = [&] { print(false); };
  std::uint64_t offset = 0;
  if (!options.follow) {
    ReadFrom(file, offset, reader, drain);
    print(true);
    return;
  }
  while (std::cout.good()) {
    // Looked for first: once a newer file has started nothing more goes into the current one, so
    // reading it now finishes it.
    const auto next = NextFile(folder, file);
    if (!file.empty()) ReadFrom(file, offset, reader, drain);
    print(next.has_value());
    if (next) {
      file = *next;
      offset = 0;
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
  command.add_flag("--follow,-f", options->follow, "Keep printing what is written, moving on to each newer file");
  command.add_flag("--plain", options->plain, "No colour, even on a terminal");
  AddMessageFilterOptions(command, options->types, options->grep, options->noStack);
  return [options] { PrintLog(*options); };
}

}  // namespace

extern const Subcommand kLog{
    "log",
    "Print a console's log file, in colour on a terminal; --follow keeps reading, into newer files as they start",
    DeclareLog};

}  // namespace launcher
