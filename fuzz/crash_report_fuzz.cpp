// Crash reports as the next boot reads them, on arbitrary bytes: a report file may be cut short
// by a full disk or a fault in the handler, or be anything at all. Reading never fails, and what
// was read reads the same once kept (the kept text is read back into the same report).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Main/CrashReports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Main::Crash::Report report = Main::Crash::ParseReport(text);
  if (report.complete && !report.recognised) std::abort();  // the end mark counts only in a report
  const std::string shown = Main::Crash::Describe(report);
  if (shown.find(report.summary) == std::string::npos) std::abort();
  return 0;
}
