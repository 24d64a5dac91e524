// The host's subcommands as one table. Each subcommand's file defines its row: the name, one line
// of summary, and a function that declares the options on the parsed command and gives back what
// runs it with their values. `main` walks the table to add them, to accept unknown options (for a
// "did you mean"), to dispatch, and to document (help and the manual page).
//
// A subcommand reports what went wrong by raising: `UsageError` when the command line is wrong
// (status 2), `Failure` or any other error when the work failed (status 1). `main` alone turns it
// into the one line on standard error, "launcher SUB: why", and the status.
#pragma once

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace CLI {
class App;
}

namespace launcher {

/// The command line is wrong: status 2, and the line points at the subcommand's help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The work failed: status 1. `mode` (e.g. "--watch") is named after the subcommand when given.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& why, std::string mode = {}) : std::runtime_error(why), mode_(std::move(mode)) {}
  const std::string& Mode() const noexcept { return mode_; }

 private:
  std::string mode_;
};

/// What runs a subcommand once its options hold the command line's values.
using Runner = std::function<void()>;

struct Subcommand {
  std::string_view name;
  std::string_view summary;  // one line, in the list of subcommands and the manual
  /// Declares the options, positionals and footer on `command`; the runner reads what they parsed.
  Runner (*declare)(CLI::App& command);
  bool hidden = false;  // left out of the help's list (tools for the build, not for users)
};

/// Every subcommand, in the order the help lists them.
std::span<const Subcommand* const> Subcommands();

/// A line on standard error from the running subcommand: "launcher SUB: what".
void Tell(std::string_view what);
/// A failure the running subcommand goes on past: told as above; the exit status becomes 1.
void TellFailure(std::string_view what);

/// The host: parses the command line against the table, runs the subcommand, gives the exit status.
int Main(int argc, char** argv);

}  // namespace launcher
