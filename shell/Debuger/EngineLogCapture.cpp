#include "Debuger/EngineLogCapture.h"

#include <array>

#include "Debuger/Console.h"
#include "Debuger/Formatting.h"

namespace Zelvane::Debuger {
namespace {

/// The grey of the stack block (0.5, 0.5, 0.5).
constexpr engine::Color kStackColor{0.5f, 0.5f, 0.5f, 1.0f};

/// Frames of the logging operations that an entry passes through before the engine records it.
constexpr std::array<std::string_view, 6> kLoggingFrames = {
    "Zelvane::Debuger::Console::Log(",
    "Zelvane::Debuger::Console::LogWarning(",
    "Zelvane::Debuger::Console::LogError(",
    "Zelvane::Debuger::ZelvaneDebuger::Log(",
    "Zelvane::Debuger::ZelvaneDebuger::LogWarning(",
    "Zelvane::Debuger::ZelvaneDebuger::LogError(",
};
constexpr std::string_view kEngineLogClass = "engine::Log::";

bool IsLoggingFrame(std::string_view line) {
  // The engine's own frames begin with its class; a demangled template may put a return type first.
  if (line.starts_with(kEngineLogClass)) return true;
  if (line.find(std::string(" ").append(kEngineLogClass)) != std::string_view::npos) return true;
  for (const auto frame : kLoggingFrames)
    if (line.find(frame) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::string TrimLoggingFrames(std::string_view stackTrace) {
  std::string kept;
  std::size_t begin = 0;
  while (begin < stackTrace.size()) {
    const auto end = std::min(stackTrace.find('\n', begin), stackTrace.size());
    const std::string_view line = stackTrace.substr(begin, end - begin);
    if (!IsLoggingFrame(line)) kept.append(line).push_back('\n');
    begin = end + 1;
  }
  return kept;
}

std::string EngineLogMessageText(std::string_view condition, std::string_view stackTrace) {
  std::string text(condition);
  text.append("\n<i><color=#").append(ColorToHex(kStackColor)).append(">");
  text.append(TrimLoggingFrames(stackTrace)).append("</color></i>");
  return text;
}

void Console::HandleEngineLog(const std::string& condition, const std::string& stackTrace, engine::LogType) {
  // The type plays no part: every entry is an ENGINE message in the engine's colour.
  const std::string text = EngineLogMessageText(condition, stackTrace);
  std::lock_guard lock(Lock());  // queued and told to the sinks in one hold, as an append is
  Message message = Message::Engine(text);
  LogMessage(message);
}

}  // namespace Zelvane::Debuger
