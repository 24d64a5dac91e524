// launcher crashes [APPDIR]: the crash reports an app keeps, named as the next boot names them.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "Commands.h"
#include "Main/CrashReports.h"
#include "Subcommand.h"

namespace launcher {
namespace {

// Filled by the command-line parser and read by PrintCrashes once the command runs.
struct CrashesOptions {
  std::optional<std::filesystem::path> app;  // an app folder; the sample app's without it
  bool list = false;                         // one line a report
};

void PrintCrashes(const CrashesOptions& options) {
  const std::filesystem::path app = options.app ? *options.app : SampleAppFolder();
  std::error_code error;
  // The error_code overload reports a failed lookup as false instead of throwing, so a missing
  // path also ends in the Failure below.
  if (!std::filesystem::is_directory(app / "Persistent", error))
    throw Failure(app.string() + " is not an app folder: it has no Persistent folder");
  const std::filesystem::path folder = app / "Persistent" / "Crashes";
  const std::vector<Main::Crash::Report> reports = Main::Crash::ListReports(folder);
  // Having no reports is a normal result: it is told on standard output and raises no Failure.
  if (reports.empty()) {
    std::cout << "no crash reports in " << folder.string() << "\n";
    return;
  }
  bool first = true;
  for (const Main::Crash::Report& report : reports) {
    if (options.list) {
      std::cout << report.file.filename().string() << ": " << report.summary << "\n";
      continue;
    }
    // The exchange yields the old value, so a blank line goes before each report but the first:
    // three reports get two.
    if (!std::exchange(first, false)) std::cout << "\n";
    std::cout << Main::Crash::Describe(report);
  }
}

Runner DeclareCrashes(CLI::App& command) {
  // The parser writes into these fields after this function has returned, so they live on the
  // heap, and the runner's copy of the pointer keeps them alive until it has run.
  auto options = std::make_shared<CrashesOptions>();
  command.add_option("app", options->app, "An app folder (default: the sample app's)");
  command.add_flag("--list", options->list, "One line a report: its file and what crashed where");
  command.footer(
      "Reports are kept in APP/Persistent/Crashes until they are delivered or newer ones push them out; the "
      "boot after a crash names its frames and logs it as an error.");
  return [options] { PrintCrashes(*options); };
}

}  // namespace

// A const at namespace scope is private to its file by default; extern lets the other files link
// to this row.
extern const Subcommand kCrashes{"crashes", "Print the crash reports an app keeps, oldest first, their frames named",
                                 DeclareCrashes};

}  // namespace launcher
