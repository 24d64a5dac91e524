// Capture of the engine's log into the console: the entry's stack text loses the frames of the
// logging calls themselves (the engine's log class, the console's and the facade's logging
// operations), so what remains starts at the code that logged.
#pragma once

#include <string>
#include <string_view>

#include "Main/InternalExport.h"

namespace Zelvane::Debuger {

/// The stack text's lines, each followed by a line feed, without the logging calls' own frames.
LAUNCHER_SHELL_INTERNAL_API std::string TrimLoggingFrames(std::string_view stackTrace);
/// The text of the ENGINE message for an entry: the condition, then the trimmed stack in grey italics.
LAUNCHER_SHELL_INTERNAL_API std::string EngineLogMessageText(std::string_view condition, std::string_view stackTrace);

}  // namespace Zelvane::Debuger
