// Syslog records as RFC 5424 lays them out, for the fleet export:
//   <PRI>1 TIMESTAMP DEVICE APP SESSION TYPE [app@32473 …][meta sequenceId="N"][stack@32473 …] MESSAGE
// The device id takes the host-name field and the session id the process-id field, so a collector
// files them without parsing the structured data; the structured data carries them again beside
// the app's version. RFC 5424's sequenceId numbers the records of a session from 1 and goes with
// the record into the spool, so a record sent again carries the same one: device, session and
// sequenceId together name a record once, for a collector that removes repeats. 32473 is the enterprise number RFC 5612
// sets aside for examples and documentation: a studio that has its own puts it here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Debuger/Message.h"
#include "Main/InternalExport.h"

namespace Zelvane::Debuger {

/// Who sends: the same for every record of one run.
struct LAUNCHER_SHELL_INTERNAL_API SyslogSender {
  std::string app;      // the app's identifier
  std::string version;  // the app's version
  std::string device;   // a stable id of this installation
  std::string session;  // an id of this run
};

/// The syslog severity of a console message type: errors are "err" (3), warnings "warning" (4),
/// system lines "notice" (5), typed and answered lines "debug" (7), the rest "info" (6).
LAUNCHER_SHELL_INTERNAL_API int SeverityOf(MessageType type) noexcept;

/// One record of a console message: its first line as the message, the lines after it (a stack
/// text) as structured data. `unixMicros` is the time it is stamped with, UTC; `sequence` its
/// number in the session (1 to 2147483647).
LAUNCHER_SHELL_INTERNAL_API std::string ConsoleRecord(const SyslogSender& sender, MessageType type,
                                                      std::string_view text, std::string_view customType,
                                                      std::int64_t unixMicros, std::uint32_t sequence);

/// One record of a crash report ("crit", type CRASH): its summary as the message, its facts and
/// named frames as structured data, `file` (the report's file name) among them.
LAUNCHER_SHELL_INTERNAL_API std::string CrashRecord(const SyslogSender& sender, std::string_view summary,
                                                    std::string_view file, std::string_view signal,
                                                    const std::vector<std::string>& stack, std::int64_t crashedMicros,
                                                    std::uint32_t sequence);

/// A notice that `count` records were dropped before this one (the spool was full).
LAUNCHER_SHELL_INTERNAL_API std::string DroppedRecord(const SyslogSender& sender, std::uint64_t count,
                                                      std::int64_t unixMicros, std::uint32_t sequence);

/// The value of structured-data parameter `name` in `record`, unescaped; empty when absent.
LAUNCHER_SHELL_INTERNAL_API std::string ParameterOf(std::string_view record, std::string_view name);

}  // namespace Zelvane::Debuger
