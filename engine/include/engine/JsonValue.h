// A JSON value as the engine's mappers read and write it: null, a flag, an integer (signed or
// unsigned, as the text wrote it), a floating-point number, a text, an array, or an object whose
// members keep the text's order. Parsing and writing are the engine's own business, so no header
// names the parser behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/Export.h"

namespace engine {

struct JsonMember;

/// One JSON value.
class TESSERA_ENGINE_API JsonValue {
 public:
  enum class Kind { Null, Flag, Integer, Unsigned, Float, Text, Array, Object };
  using Array = std::vector<JsonValue>;
  using Object = std::vector<JsonMember>;

  /// The deepest nesting of arrays and objects a text may have.
  static constexpr std::size_t kMaxDepth = 64;

  // Defined below JsonMember, which the value's storage needs complete.
  JsonValue() noexcept;
  JsonValue(std::nullptr_t) noexcept;
  JsonValue(bool flag);
  JsonValue(std::int64_t number);
  JsonValue(std::uint64_t number);
  JsonValue(double number);
  JsonValue(std::string text);
  JsonValue(const char* text);
  JsonValue(Array items);
  JsonValue(Object members);

  Kind GetKind() const noexcept { return static_cast<Kind>(value_.index()); }
  bool IsNull() const noexcept { return GetKind() == Kind::Null; }
  bool IsNumber() const noexcept {
    return GetKind() == Kind::Integer || GetKind() == Kind::Unsigned || GetKind() == Kind::Float;
  }
  /// What the value is, as error texts name it: "null", "a flag", "a number", "a text", "an array", "an object".
  const char* Describe() const noexcept;

  // Each accessor expects its kind; anything else is a JsonError.
  bool Flag() const;
  std::int64_t Integer() const;
  std::uint64_t Unsigned() const;
  /// Any number as a double.
  double Number() const;
  const std::string& Text() const;
  const Array& Items() const;
  Array& Items();
  const Object& Members() const;
  Object& Members();

  /// The value of the member `name` (the last of repeated members), or none; none too for a non-object.
  const JsonValue* Find(std::string_view name) const noexcept;
  /// Appends a member to an object (a null value becomes an empty object first).
  void Add(std::string name, JsonValue value);

  /// Parses one JSON text in UTF-8 (a leading byte-order mark is skipped). With `expected`, a text
  /// of another kind is refused as soon as it shows. A JsonError names what is wrong: an empty
  /// text, a syntax error, ill-formed UTF-8, nesting deeper than kMaxDepth.
  static JsonValue Parse(std::string_view text, std::optional<Kind> expected = std::nullopt);
  /// The value as JSON text: compact, or indented by four spaces. A text that is not UTF-8 is a JsonError.
  std::string Dump(bool indented = false) const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> value_;
};

/// A member of a JSON object.
struct TESSERA_ENGINE_API JsonMember {
  std::string name;
  JsonValue value;
  friend bool operator==(const JsonMember&, const JsonMember&) = default;
};

inline JsonValue::JsonValue() noexcept = default;
inline JsonValue::JsonValue(std::nullptr_t) noexcept {}
inline JsonValue::JsonValue(bool flag) : value_(flag) {}
inline JsonValue::JsonValue(std::int64_t number) : value_(number) {}
inline JsonValue::JsonValue(std::uint64_t number) : value_(number) {}
inline JsonValue::JsonValue(double number) : value_(number) {}
inline JsonValue::JsonValue(std::string text) : value_(std::move(text)) {}
inline JsonValue::JsonValue(const char* text) : value_(std::string(text)) {}
inline JsonValue::JsonValue(Array items) : value_(std::move(items)) {}
inline JsonValue::JsonValue(Object members) : value_(std::move(members)) {}
inline bool operator==(const JsonValue& a, const JsonValue& b) { return a.value_ == b.value_; }

}  // namespace engine
