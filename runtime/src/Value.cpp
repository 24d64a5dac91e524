/*
 * Converts between text and Value: a TypeCode selects how text is parsed, and the alternative held
 * by the value selects how it is printed. Text that does not fit the requested type gives an empty
 * optional rather than an exception.
 */
#include "runtime/Value.h"

#include <charconv>
#include <system_error>

namespace runtime {

namespace {

// The second argument must already be lower case, as only the first is folded. Folding covers
// ASCII letters alone and ignores the locale.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// from_chars reads neither a leading '+' nor anything locale-dependent; the whole text must be used.
template <class T>
std::optional<Value> ParseNumber(std::string_view text) {
  // Drops one plus sign: "+5" is read as "5". "+-5" keeps its plus, which from_chars then rejects;
  // otherwise it would pass as -5.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  T number{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, number);
  // Rejects out-of-range numbers, such as "3000000000" for int32, and leftovers: "12a" stops at
  // the 'a', short of the end.
  if (error != std::errc() || stop != end || text.empty()) return std::nullopt;
  return std::optional<Value>(std::in_place, number);
}

template <class T>
std::string NumberText(T number) {
  // Ample for the shortest form that reads back as the same number; a double needs at most 24
  // characters.
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::string_view TypeCodeName(TypeCode type) noexcept {
  switch (type) {
    case TypeCode::Void: return "void";
    case TypeCode::Bool: return "bool";
    case TypeCode::Int32: return "int32";
    case TypeCode::Int64: return "int64";
    case TypeCode::UInt32: return "uint32";
    case TypeCode::Float: return "float";
    case TypeCode::Double: return "double";
    case TypeCode::String: return "string";
  }
  // Reached only by a value cast from a number that matches no enumerator.
  return "unknown";
}

std::optional<Value> ParseValue(TypeCode type, std::string_view text) {
  switch (type) {
    case TypeCode::Void: return std::nullopt;
    case TypeCode::Bool:
      if (EqualsIgnoringCase(text, "true")) return std::optional<Value>(std::in_place, true);
      if (EqualsIgnoringCase(text, "false")) return std::optional<Value>(std::in_place, false);
      return std::nullopt;
    case TypeCode::Int32: return ParseNumber<std::int32_t>(text);
    case TypeCode::Int64: return ParseNumber<std::int64_t>(text);
    case TypeCode::UInt32: return ParseNumber<std::uint32_t>(text);
    case TypeCode::Float: return ParseNumber<float>(text);
    case TypeCode::Double: return ParseNumber<double>(text);
    // Any text is accepted unchanged, including an empty one.
    case TypeCode::String: return std::optional<Value>(std::in_place, text);
  }
  return std::nullopt;
}

std::string ToText(const Value& value) {
  return std::visit(
      [](const auto& held) -> std::string {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          // Must come before the numeric branch, because std::to_chars does not accept bool.
          return held ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          return held;
        } else {
          return NumberText(held);
        }
      },
      value.Raw());
}

}  // namespace runtime
