// Reading is a SAX pass, so no document tree is built and the nesting depth is checked as the
// parser goes (the parser itself keeps its own stack, not the call stack). Updates are collected
// first and applied only once the whole text has been accepted.
#include "engine/JsonRecord.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace engine {
namespace {

constexpr std::size_t kMaxDepth = 64;

class FieldReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit FieldReader(std::vector<std::string_view> names) : names_(std::move(names)), updates_(names_.size()) {}

  bool null() override { return Value(JsonText()); }
  bool boolean(bool) override { return Other("a flag"); }
  bool number_integer(number_integer_t) override { return Other("a number"); }
  bool number_unsigned(number_unsigned_t) override { return Other("a number"); }
  bool number_float(number_float_t, const string_t&) override { return Other("a number"); }
  bool string(string_t& value) override { return Value(JsonText(std::move(value))); }
  bool binary(binary_t&) override { return Other("binary data"); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return Open("an object");
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return Fail("the JSON text is not an object but an array");
    return Open("an array");
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) field_ = Find(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return Fail(error.what());
  }

  const std::string& Error() const noexcept { return error_; }
  const std::vector<std::optional<JsonText>>& Updates() const noexcept { return updates_; }

 private:
  static constexpr std::size_t kNoField = static_cast<std::size_t>(-1);

  std::size_t Find(std::string_view name) const noexcept {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    return kNoField;
  }
  bool Value(JsonText value) {
    if (depth_ == 0) return Fail("the JSON text is not an object");
    if (depth_ == 1 && field_ != kNoField) updates_[field_] = std::move(value);
    return true;
  }
  bool Other(const char* kind) {
    if (depth_ == 0) return Fail("the JSON text is not an object");
    if (depth_ == 1 && field_ != kNoField) return Fail(Member() + " holds " + kind + ", not a text");
    return true;
  }
  bool Open(const char* kind) {
    if (depth_ == 1 && field_ != kNoField) return Fail(Member() + " holds " + kind + ", not a text");
    if (++depth_ > kMaxDepth) return Fail("the JSON text is nested more than " + std::to_string(kMaxDepth) + " deep");
    return true;
  }
  std::string Member() const { return "the member \"" + std::string(names_[field_]) + "\""; }
  bool Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  std::vector<std::string_view> names_;
  std::vector<std::optional<JsonText>> updates_;
  std::size_t depth_ = 0;
  std::size_t field_ = kNoField;
  std::string error_;
};

}  // namespace

namespace json_detail {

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

std::string WriteJson(const JsonRecord& record, bool indented) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  record.VisitJsonFields([&](std::string_view name, const JsonText& value) {
    auto& member = object[std::string(name)];
    if (value) member = *value;
  });
  try {
    return object.dump(indented ? 4 : -1);
  } catch (const nlohmann::json::exception& error) {
    throw JsonError(error.what());  // a field that is not UTF-8
  }
}

void ReadJson(std::string_view text, JsonRecord& record) {
  std::vector<std::string_view> names;
  record.VisitJsonFields([&](std::string_view name, const JsonText&) { names.push_back(name); });
  FieldReader reader(std::move(names));
  const bool accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  if (!accepted) throw JsonError(reader.Error().empty() ? "the JSON text was refused" : reader.Error());
  std::size_t index = 0;
  record.VisitJsonFieldsForUpdate([&](std::string_view, JsonText& value) {
    if (const auto& update = reader.Updates()[index++]) value = *update;
  });
}

}  // namespace engine
