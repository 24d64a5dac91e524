/*
 * Turns JSON text into an ordered tree and reports failures as `engine::JsonError`, so a caller of
 * `Parse` need not know the parser's exceptions.
 */
#include "Main/InstantiationAnchors/JsonMapper.h"

namespace Main::InstantiationAnchors {

namespace json_detail {

void Refuse(const std::string& message) { throw engine::JsonError(message); }

// Signed, unsigned and floating-point numbers are separate kinds in the library; the default case
// joins them.
std::string Describe(const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::null: return "null";
    case nlohmann::ordered_json::value_t::object: return "an object";
    case nlohmann::ordered_json::value_t::array: return "an array";
    case nlohmann::ordered_json::value_t::string: return "a text";
    case nlohmann::ordered_json::value_t::boolean: return "a boolean";
    default: return "a number";
  }
}

}  // namespace json_detail

nlohmann::ordered_json JsonMapper::Parse(std::string_view text) {
  // Blank text such as "" or " \n" gets its own message instead of the parser's.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw engine::JsonError("the JSON text is empty");
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::ordered_json::exception& error) {
    throw engine::JsonError(std::string("the text is not JSON: ") + error.what());
  }
}

}  // namespace Main::InstantiationAnchors
