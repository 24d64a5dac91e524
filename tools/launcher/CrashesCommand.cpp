// `launcher crashes [APPDIR]`: the crash reports an app keeps, named as the next boot names them.
#include <iostream>
#include <utility>

#include "Commands.h"
#include "Main/CrashReports.h"
#include "engine/Errors.h"

namespace launcher {

int CrashesCommand(const CrashesOptions& options) {
  const std::filesystem::path app = options.app ? *options.app : SampleAppFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(app / "Persistent", error))
    throw engine::Error(app.string() + " is not an app folder: it has no Persistent folder");
  const std::filesystem::path folder = app / "Persistent" / "Crashes";
  const std::vector<Main::Crash::Report> reports = Main::Crash::ListReports(folder);
  if (reports.empty()) {
    std::cout << "no crash reports in " << folder.string() << "\n";
    return 0;
  }
  bool first = true;
  for (const Main::Crash::Report& report : reports) {
    if (options.list) {
      std::cout << report.file.filename().string() << ": " << report.summary << "\n";
      continue;
    }
    if (!std::exchange(first, false)) std::cout << "\n";
    std::cout << Main::Crash::Describe(report);
  }
  return 0;
}

}  // namespace launcher
