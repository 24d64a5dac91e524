// The engine's log: entries with a level and a stack text, delivered to subscribers on the main
// thread. Printing entries somewhere (a terminal, a console window) is a subscriber's business.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/Export.h"
#include "engine/Signal.h"
#include "engine/StackText.h"

namespace engine {

/// The kind of a log entry; the numbering is the one log consumers store and compare.
enum class LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 };

/// The lower-case level word of a type ("info", "warning", "error", "assert", "exception").
TESSERA_ENGINE_API const char* LogTypeName(LogType type) noexcept;

/// Receives (condition, stack, type) for every entry. The stack is named when its text is first
/// asked for; a handler that takes it as `const std::string&` gets its text.
using LogHandler = std::function<void(const std::string& condition, const StackTrace& stack, LogType type)>;

class TESSERA_ENGINE_API Log {
 public:
  /// An information entry.
  static void Info(std::string_view message);
  /// A warning entry.
  static void Warning(std::string_view message);
  /// An error entry.
  static void Error(std::string_view message);
  /// An exception entry: "TypeName: message", with the stack text of the place that threw it (of
  /// the place that logs it when the throw was not recorded).
  static void Exception(const std::exception& error);
  /// An exception entry for an error nobody caught (an escaped routine, a failed task), with the
  /// stack text of its throw.
  static void Unhandled(std::exception_ptr error);

  /// Subscribes to entries. Entries written on the main thread reach subscribers at once; entries
  /// written on other threads reach them on the main thread at the next frame. A subscription
  /// made while an engine exists ends with that engine at the latest.
  [[nodiscard]] static Connection Subscribe(LogHandler handler);

  /// The condition text that an exception entry carries.
  static std::string DescribeError(std::exception_ptr error);
  /// The current call stack as text, one frame per line, innermost first, skipping `skipFrames`.
  static std::string CaptureStackText(int skipFrames = 0);

  /// Delivers entries queued from other threads (the frame loop calls it).
  static void DeliverQueued();
  /// Writes an entry of any type.
  static void Write(LogType type, std::string_view message, StackTrace stack);
  /// Writes an entry whose stack is known only as text.
  static void Write(LogType type, std::string_view message, std::string stackText);
};

}  // namespace engine
