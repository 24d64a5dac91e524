// The engine's JSON mapper: records and typed values to and from JSON text, by one rule set.
//
// A record names its fields once, inside its definition, with TESSERA_JSON_FIELDS(a, b, c); each
// is written as a member of the same name, in that order. Class-wide (static) fields cannot be
// named, so they never take part. A field may be a text that may be absent (engine::JsonText), a
// text, a flag, an integer, a floating-point number, a vector or a map from texts of those, or
// another record.
//
// Reading overwrites only the fields a text names, leaving the others as they were; members that
// name no field are skipped, and null makes a field empty (no value, zero, nothing). A member of
// the wrong kind, an integer out of its field's range, a text that is not JSON, not an object
// where a record is read, nested deeper than 64 or not UTF-8 is a JsonError, and then nothing of
// the destination has changed.
//
// Records that code holds through a common base (the shell's configuration records) derive
// through JsonRecordOf<Self, Base>, which gives the base's WriteJson and ReadJson their fields.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Errors.h"
#include "engine/Export.h"
#include "engine/JsonValue.h"

namespace engine {

/// A text field that may have no value (null).
using JsonText = std::optional<std::string>;

/// The mapper's refusal of a text it cannot read, or of a value it cannot write.
class TESSERA_ENGINE_API JsonError : public Error {
 public:
  explicit JsonError(const std::string& message) : Error(message) {}
  const char* TypeName() const noexcept override { return "JsonError"; }
};

/// How values of one kind are written as JSON and read back; specialised per kind. A game may add
/// its own kinds: `static JsonValue Write(const T&)` and `static void Read(const JsonValue&, T&)`.
template <class T>
struct JsonForm;

namespace json_detail {

[[noreturn]] TESSERA_ENGINE_API void Refuse(const std::string& message);
/// Refuses a value of the wrong kind: "holds a number, not a text".
[[noreturn]] TESSERA_ENGINE_API void RefuseKind(const JsonValue& value, const char* expected);
/// `where` in front of a refusal from inside it: `the member "a" holds …` or `the member "a": …`.
[[noreturn]] TESSERA_ENGINE_API void RefuseWithin(const std::string& where, const JsonError& error);
/// A refusal of the whole text: "the JSON text holds an array, not an object"; others as they are.
[[noreturn]] TESSERA_ENGINE_API void RefuseAtTop(const JsonError& error);
/// Runs `read`, naming `where` in front of any refusal it raises.
template <class Read>
void Within(const std::string& where, const Read& read) {
  try {
    read();
  } catch (const JsonError& error) {
    RefuseWithin(where, error);
  }
}

/// The next name of a "a, b, c" list of the macro's arguments, advancing `names` past it.
TESSERA_ENGINE_API std::string_view NextName(std::string_view& names) noexcept;

template <class Visit, class... Fields>
void VisitAll(const Visit& visit, std::string_view names, Fields&... fields) {
  (visit(NextName(names), fields), ...);
}

}  // namespace json_detail

/// A type whose definition names its fields with TESSERA_JSON_FIELDS.
template <class T>
concept JsonMappedRecord = requires(T& record, const T& constRecord) {
  record.ForEachJsonField([](std::string_view, auto&) {});
  constRecord.ForEachJsonField([](std::string_view, const auto&) {});
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct JsonForm<T> {
  static JsonValue Write(T value) {
    if constexpr (std::is_signed_v<T>)
      return JsonValue(static_cast<std::int64_t>(value));
    else
      return JsonValue(static_cast<std::uint64_t>(value));
  }
  static void Read(const JsonValue& json, T& out) {
    if (json.GetKind() == JsonValue::Kind::Unsigned) {
      if (json.Unsigned() <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(json.Unsigned());
        return;
      }
    } else if (json.GetKind() == JsonValue::Kind::Integer) {
      const std::int64_t value = json.Integer();
      const bool fits =
          value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          (value < 0 || static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
      if (fits) {
        out = static_cast<T>(value);
        return;
      }
    } else {
      json_detail::RefuseKind(json, "an integer");
    }
    json_detail::Refuse("the number " + json.Dump() + " is out of range");
  }
};

template <std::floating_point T>
struct TESSERA_ENGINE_API JsonForm<T> {
  static JsonValue Write(T value) { return JsonValue(static_cast<double>(value)); }
  static void Read(const JsonValue& json, T& out) {
    if (!json.IsNumber()) json_detail::RefuseKind(json, "a number");
    out = static_cast<T>(json.Number());
  }
};

template <>
struct TESSERA_ENGINE_API JsonForm<bool> {
  static JsonValue Write(bool value) { return JsonValue(value); }
  static void Read(const JsonValue& json, bool& out) {
    if (json.GetKind() != JsonValue::Kind::Flag) json_detail::RefuseKind(json, "a flag");
    out = json.Flag();
  }
};

template <>
struct TESSERA_ENGINE_API JsonForm<std::string> {
  static JsonValue Write(const std::string& value) { return JsonValue(value); }
  static void Read(const JsonValue& json, std::string& out) {
    if (json.GetKind() != JsonValue::Kind::Text) json_detail::RefuseKind(json, "a text");
    out = json.Text();
  }
};

/// A value that may be absent: null when it is.
template <class T>
struct TESSERA_ENGINE_API JsonForm<std::optional<T>> {
  static JsonValue Write(const std::optional<T>& value) { return value ? JsonForm<T>::Write(*value) : JsonValue(); }
  static void Read(const JsonValue& json, std::optional<T>& out) {
    if (json.IsNull()) {
      out.reset();
      return;
    }
    T value{};
    JsonForm<T>::Read(json, value);
    out = std::move(value);
  }
};

template <class T>
struct TESSERA_ENGINE_API JsonForm<std::vector<T>> {
  static JsonValue Write(const std::vector<T>& values) {
    JsonValue::Array items;
    items.reserve(values.size());
    for (const auto& value : values) items.push_back(JsonForm<T>::Write(value));
    return JsonValue(std::move(items));
  }
  static void Read(const JsonValue& json, std::vector<T>& out) {
    if (json.GetKind() != JsonValue::Kind::Array) json_detail::RefuseKind(json, "an array");
    std::vector<T> values(json.Items().size());
    for (std::size_t i = 0; i < values.size(); ++i)
      json_detail::Within("item " + std::to_string(i), [&] { JsonForm<T>::Read(json.Items()[i], values[i]); });
    out = std::move(values);
  }
};

template <class Map>
struct TESSERA_ENGINE_API JsonTextKeyedMap {
  static JsonValue Write(const Map& map) {
    JsonValue object(JsonValue::Object{});
    for (const auto& [key, value] : map) object.Add(key, JsonForm<typename Map::mapped_type>::Write(value));
    return object;
  }
  static void Read(const JsonValue& json, Map& out) {
    if (json.GetKind() != JsonValue::Kind::Object) json_detail::RefuseKind(json, "an object");
    Map map;
    for (const auto& member : json.Members())
      json_detail::Within("the member \"" + member.name + "\"",
                          [&] { JsonForm<typename Map::mapped_type>::Read(member.value, map[member.name]); });
    out = std::move(map);
  }
};
template <class V>
struct JsonForm<std::unordered_map<std::string, V>> : JsonTextKeyedMap<std::unordered_map<std::string, V>> {};
template <class V>
struct JsonForm<std::map<std::string, V>> : JsonTextKeyedMap<std::map<std::string, V>> {};

template <JsonMappedRecord R>
struct TESSERA_ENGINE_API JsonForm<R> {
  static JsonValue Write(const R& record) {
    JsonValue object(JsonValue::Object{});
    record.ForEachJsonField([&](std::string_view name, const auto& field) {
      object.Add(std::string(name), JsonForm<std::remove_cvref_t<decltype(field)>>::Write(field));
    });
    return object;
  }
  static void Read(const JsonValue& json, R& out) {
    if (json.GetKind() != JsonValue::Kind::Object) json_detail::RefuseKind(json, "an object");
    R record = out;
    record.ForEachJsonField([&](std::string_view name, auto& field) {
      const JsonValue* member = json.Find(name);
      if (member == nullptr) return;
      using Field = std::remove_cvref_t<decltype(field)>;
      json_detail::Within("the member \"" + std::string(name) + "\"", [&] {
        if (member->IsNull())
          field = Field{};
        else
          JsonForm<Field>::Read(*member, field);
      });
    });
    out = std::move(record);
  }
};

/// The common base of records held through it; derive through JsonRecordOf.
class TESSERA_ENGINE_API JsonRecord {
 public:
  virtual ~JsonRecord() = default;
  /// The record as a JSON object.
  virtual JsonValue ToJsonValue() const = 0;
  /// Overwrites the fields `json` names; a refused value changes nothing.
  virtual void ReadJsonValue(const JsonValue& json) = 0;

 protected:
  JsonRecord() = default;
  JsonRecord(const JsonRecord&) = default;
  JsonRecord& operator=(const JsonRecord&) = default;
};

/// Gives `Base` (JsonRecord or a class derived from it) the fields that `Self` names with TESSERA_JSON_FIELDS.
template <class Self, class Base = JsonRecord>
class TESSERA_ENGINE_API JsonRecordOf : public Base {
 public:
  JsonValue ToJsonValue() const override { return JsonForm<Self>::Write(static_cast<const Self&>(*this)); }
  void ReadJsonValue(const JsonValue& json) override { JsonForm<Self>::Read(json, static_cast<Self&>(*this)); }

 protected:
  JsonRecordOf() = default;
};

/// The record as one JSON object with a member per field; `indented` gives four-space
/// indentation, otherwise compact text.
TESSERA_ENGINE_API std::string WriteJson(const JsonRecord& record, bool indented);
/// Overwrites the fields of `record` that `text` names; a refused text changes nothing.
TESSERA_ENGINE_API void ReadJson(std::string_view text, JsonRecord& record);

/// Typed values to and from JSON text, by the same rules.
class TESSERA_ENGINE_API JsonMapper {
 public:
  /// The mapper's name, as log lines name the JSON library.
  static constexpr std::string_view kName = "JsonMapper";

  /// A fresh `T` read from `text`; a JsonError when the text is empty, not JSON, or not of `T`'s form.
  template <class T>
  static T ToObject(std::string_view text) {
    const JsonValue json =
        JsonMappedRecord<T> ? JsonValue::Parse(text, JsonValue::Kind::Object) : JsonValue::Parse(text);
    T value{};
    try {
      JsonForm<T>::Read(json, value);
    } catch (const JsonError& error) {
      json_detail::RefuseAtTop(error);
    }
    return value;
  }
  /// `value` as compact JSON text.
  template <class T>
  static std::string ToJson(const T& value) {
    return JsonForm<T>::Write(value).Dump();
  }
};

}  // namespace engine

/// Declares the record's JSON fields, by name, in the order they are written.
#define TESSERA_JSON_FIELDS(...)                                       \
  template <class Visit>                                               \
  void ForEachJsonField(const Visit& visit) {                          \
    ::engine::json_detail::VisitAll(visit, #__VA_ARGS__, __VA_ARGS__); \
  }                                                                    \
  template <class Visit>                                               \
  void ForEachJsonField(const Visit& visit) const {                    \
    ::engine::json_detail::VisitAll(visit, #__VA_ARGS__, __VA_ARGS__); \
  }
