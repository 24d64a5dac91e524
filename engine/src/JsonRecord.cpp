/*
 * Converts records to JSON text and back, and words the errors met on the way. Kind errors begin
 * with "holds ", and that prefix is how the later steps decide how to join a path or the text's
 * own name to the message, so the wording must match in all three.
 */
#include "engine/JsonRecord.h"

namespace engine {
namespace json_detail {

void Refuse(const std::string& message) { throw JsonError(message); }

void RefuseKind(const JsonValue& value, const char* expected) {
  throw JsonError(std::string("holds ") + value.Describe() + ", not " + expected);
}

void RefuseWithin(const std::string& where, const JsonError& error) {
  const std::string_view message = error.what();
  throw JsonError(where + (message.starts_with("holds ") ? " " : ": ") + std::string(message));
}

void RefuseAtTop(const JsonError& error) {
  const std::string_view message = error.what();
  if (message.starts_with("holds ")) throw JsonError("the JSON text " + std::string(message));
  throw error;
}

// Skips leading spaces and commas, so an empty result means the list is used up. From " a, b" it
// returns "a" and leaves ", b".
std::string_view NextName(std::string_view& names) noexcept {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t begin = 0;
  while (begin < names.size() && (isSpace(names[begin]) || names[begin] == ',')) ++begin;
  std::size_t end = begin;
  while (end < names.size() && names[end] != ',' && !isSpace(names[end])) ++end;
  const std::string_view name = names.substr(begin, end - begin);
  names.remove_prefix(end);
  return name;
}

}  // namespace json_detail

std::string WriteJson(const JsonRecord& record, bool indented) { return record.ToJsonValue().Dump(indented); }

void ReadJson(std::string_view text, JsonRecord& record) {
  const JsonValue json = JsonValue::Parse(text, JsonValue::Kind::Object);
  record.ReadJsonValue(json);
}

}  // namespace engine
