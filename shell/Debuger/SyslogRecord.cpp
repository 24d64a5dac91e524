#include "Debuger/SyslogRecord.h"

#include <ctime>

namespace Zelvane::Debuger {
namespace {

constexpr int kFacilityUser = 1;

/// A header field: printable US-ASCII without spaces, at most `limit` characters; "-" when empty.
std::string HeaderField(std::string_view text, std::size_t limit) {
  std::string field;
  for (char c : text) {
    if (field.size() == limit) break;
    field.push_back(c > 32 && c < 127 ? c : '_');
  }
  return field.empty() ? "-" : field;
}

void AppendParameter(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"");
  for (char c : value) {
    if (c == '"' || c == '\\' || c == ']') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string Head(const SyslogSender& sender, int severity, std::string_view type, std::int64_t unixMicros) {
  const auto seconds = static_cast<std::time_t>(unixMicros / 1000000);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char stamp[40];
  const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(stamp + length, sizeof stamp - length, ".%06dZ", static_cast<int>(unixMicros % 1000000));
  std::string out = "<";
  out.append(std::to_string(kFacilityUser * 8 + severity)).append(">1 ").append(stamp).append(" ");
  out += HeaderField(sender.device, 255) + " " + HeaderField(sender.app, 48) + " " + HeaderField(sender.session, 128) +
         " " + HeaderField(type, 32) + " [app@32473";
  AppendParameter(out, "version", sender.version);
  AppendParameter(out, "device", sender.device);
  AppendParameter(out, "session", sender.session);
  return out;
}

/// Closes the app's element and numbers the record.
void CloseHead(std::string& out, std::uint32_t sequence) {
  out.append("][meta sequenceId=\"").append(std::to_string(sequence)).append("\"]");
}

}  // namespace

int SeverityOf(MessageType type) noexcept {
  switch (type) {
    case MessageType::ERROR: return 3;
    case MessageType::WARNING: return 4;
    case MessageType::SYSTEM: return 5;
    case MessageType::INPUT:
    case MessageType::OUTPUT: return 7;
    default: return 6;
  }
}

std::string ConsoleRecord(const SyslogSender& sender, MessageType type, std::string_view text,
                          std::string_view customType, std::int64_t unixMicros, std::uint32_t sequence) {
  std::string out = Head(sender, SeverityOf(type), MessageTypeName(static_cast<std::int32_t>(type)), unixMicros);
  if (!customType.empty()) AppendParameter(out, "custom", customType);
  CloseHead(out, sequence);
  const auto newline = text.find('\n');
  std::string_view stack = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  while (!stack.empty() && stack.back() == '\n') stack.remove_suffix(1);
  if (!stack.empty()) {
    out += "[stack@32473";
    AppendParameter(out, "text", stack);
    out.push_back(']');
  }
  out.push_back(' ');
  out.append(text.substr(0, newline));
  return out;
}

std::string CrashRecord(const SyslogSender& sender, std::string_view summary, std::string_view file,
                        std::string_view signal, const std::vector<std::string>& stack, std::int64_t crashedMicros,
                        std::uint32_t sequence) {
  std::string out = Head(sender, 2, "CRASH", crashedMicros);
  CloseHead(out, sequence);
  out += "[crash@32473";
  AppendParameter(out, "file", file);
  AppendParameter(out, "signal", signal);
  out.push_back(']');
  if (!stack.empty()) {
    std::string text;
    for (const std::string& line : stack) text.append(text.empty() ? "" : "\n").append(line);
    out += "[stack@32473";
    AppendParameter(out, "text", text);
    out.push_back(']');
  }
  out.push_back(' ');
  out.append(summary);
  return out;
}

std::string DroppedRecord(const SyslogSender& sender, std::uint64_t count, std::int64_t unixMicros,
                          std::uint32_t sequence) {
  std::string out = Head(sender, 4, "DROPPED", unixMicros);
  AppendParameter(out, "dropped", std::to_string(count));
  CloseHead(out, sequence);
  // Appended rather than summed: GCC 12 at -O3 sees a false overlap in `" " + std::to_string(n)`.
  out.append(" ").append(std::to_string(count)).append(" records were dropped here: the spool was full");
  return out;
}

std::string ParameterOf(std::string_view record, std::string_view name) {
  // Appended rather than summed: GCC 12 at -O3 sees a false overlap in the chain of sums.
  std::string key = " ";
  key.append(name).append("=\"");
  const auto at = record.find(key);
  if (at == std::string_view::npos) return {};
  std::string value;
  for (std::size_t i = at + key.size(); i < record.size(); ++i) {
    if (record[i] == '\\' && i + 1 < record.size()) {
      value.push_back(record[++i]);
    } else if (record[i] == '"') {
      return value;
    } else {
      value.push_back(record[i]);
    }
  }
  return {};
}

}  // namespace Zelvane::Debuger
