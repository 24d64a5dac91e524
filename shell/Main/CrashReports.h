// The reports of runs that crashed, read at the next boot. The boot names each report's frames,
// logs its one line as an error, and keeps it as "NAME.report" in the reports' folder (the raw
// "NAME.crash" the handler wrote becomes that file) until it has been delivered or newer reports
// push it out ("NAME.shipping" while the fleet export has it on its way). Frames inside a module loaded from bytes are
// named from the module's own image: the boot keeps a copy of each module it loads in "modules/BUILD-ID.so", and a
// report's module is mapped from that copy for naming only (its code never runs), at a reserved address, as the
// engine's stack texts name modules. Frames in other objects are named through the same object in
// the reading process when it is the same build, else as "LIBRARY+0xOFFSET".
//
// Whatever the files hold, reading them never raises and never stops a boot: a report cut short
// (the handler died, the disk was full) is read as far as it goes and says so; a file that is no
// report at all is kept and shown as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Main/InternalExport.h"

namespace Main::Crash {

/// Reports kept in a folder; past it the oldest are removed.
constexpr std::size_t kMaxKeptReports = 16;

/// A report of a past run.
struct LAUNCHER_SHELL_INTERNAL_API Report {
  struct Module {
    std::uintptr_t begin = 0, end = 0, load = 0;
    std::string buildId, name;
  };
  struct Object {
    std::uintptr_t begin = 0, end = 0;
    std::string buildId, path;
  };

  std::filesystem::path file;
  std::string signal;  // "SIGSEGV"; empty when the report does not say
  int signalNumber = 0;
  int code = 0;
  std::uintptr_t address = 0;
  long long thread = 0;
  std::string threadName;
  long long time = 0;  // seconds since 1970, UTC
  std::string build;
  std::string cause;          // "terminate" for std::terminate; empty for a signal
  std::string exceptionType;  // the uncaught exception's type, demangled
  std::string what;
  std::uintptr_t pc = 0;  // the interrupted instruction; 0 when unknown
  std::vector<std::uintptr_t> frames;
  std::vector<Module> modules;
  std::vector<Object> objects;
  std::vector<std::string> lines;  // the last console lines, oldest first
  bool complete = false;           // the report reached its end mark
  bool recognised = false;         // the file began as a report does

  std::vector<std::string> stack;  // the named frames, the interrupted instruction first
  std::string summary;             // "the previous run crashed: SIGSEGV in …"
};

/// Reads a report's text (a raw report, or one kept with its names); never raises.
LAUNCHER_SHELL_INTERNAL_API Report ParseReport(std::string_view text);
/// Reads the report in `file`; never raises. A file that cannot be read is a damaged report.
LAUNCHER_SHELL_INTERNAL_API Report ReadReport(const std::filesystem::path& file);
/// Names the report's frames and writes its summary, with module images from `folder`/modules.
LAUNCHER_SHELL_INTERNAL_API void Resolve(Report& report, const std::filesystem::path& folder);
/// The report as `launcher crashes` prints it: its summary, its facts, its stack, its console lines.
LAUNCHER_SHELL_INTERNAL_API std::string Describe(const Report& report);

/// The app's reports folder: "Crashes" in the persistent data folder.
LAUNCHER_SHELL_INTERNAL_API std::filesystem::path DefaultFolder();

/// The boot's work on `folder`: left-over report files of dead runs taken as reports, every new
/// report named and kept, the oldest past the bound removed, module copies no report needs
/// removed. Returns the reports taken in this call, oldest first. Never raises.
LAUNCHER_SHELL_INTERNAL_API std::vector<Report> TakeNewReports(const std::filesystem::path& folder);

/// Every report in `folder`, oldest first, named (a report not yet taken by a boot is named on
/// the fly and left as it is). Never raises.
LAUNCHER_SHELL_INTERNAL_API std::vector<Report> ListReports(const std::filesystem::path& folder);

/// Removes a report once it has been delivered.
LAUNCHER_SHELL_INTERNAL_API void ForgetReport(const Report& report);

/// At boot: installs the crash handler on the app's reports folder, keeps a copy of each module
/// loaded from bytes from now on, and logs each new report of an earlier run as an error (to the
/// engine's log at once, and to the console at the next frame). Never raises.
LAUNCHER_SHELL_INTERNAL_API void Boot();

}  // namespace Main::Crash
