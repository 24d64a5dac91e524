// The typed JSON mapper the loaded game converts its records with. It follows the engine's record
// mapper (engine/JsonRecord.h) in its rules, for fields of any kind instead of text only: a record
// is one object with a member per field named exactly as the field, written in declaration order;
// reading fills a fresh value and sets the fields the text names, skipping members that name none;
// anything it cannot read is an engine::JsonError. Records name their fields once, in JsonFields.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "Main/InstantiationAnchors/AnchorTypes.h"
#include "engine/JsonRecord.h"

namespace Main::InstantiationAnchors {

/// One field of a record: its JSON member name and the member pointer.
template <class R, class F>
struct JsonField {
  std::string_view name;
  F R::*member;
};

/// A record field for JsonFields.
template <class R, class F>
constexpr JsonField<R, F> MakeJsonField(std::string_view name, F R::*member) {
  return {name, member};
}

/// Specialise with `static constexpr auto fields = std::make_tuple(MakeJsonField("Name", &R::Name), ...);`.
template <class R>
struct JsonFields;

template <class T>
concept JsonMappedRecord = requires { JsonFields<T>::fields; };

/// How a value of one kind is written as JSON and read back; specialised per kind.
template <class T>
struct JsonForm;

namespace json_detail {
[[noreturn]] void Refuse(const std::string& message);
std::string Describe(const nlohmann::ordered_json& value);
}  // namespace json_detail

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct JsonForm<T> {
  static nlohmann::ordered_json Write(T value) { return value; }
  static void Read(const nlohmann::ordered_json& json, T& out) {
    if (json.is_number_integer()) {
      if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(value);
          return;
        }
      } else {
        const auto value = json.get<std::int64_t>();
        if (value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
            (value < 0 || static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
          out = static_cast<T>(value);
          return;
        }
      }
      json_detail::Refuse("the number " + json.dump() + " is out of range");
    }
    json_detail::Refuse("expected an integer, found " + json_detail::Describe(json));
  }
};

template <class T>
  requires std::is_floating_point_v<T>
struct JsonForm<T> {
  static nlohmann::ordered_json Write(T value) { return value; }
  static void Read(const nlohmann::ordered_json& json, T& out) {
    if (!json.is_number()) json_detail::Refuse("expected a number, found " + json_detail::Describe(json));
    out = json.get<T>();
  }
};

template <>
struct JsonForm<bool> {
  static nlohmann::ordered_json Write(bool value) { return value; }
  static void Read(const nlohmann::ordered_json& json, bool& out) {
    if (!json.is_boolean()) json_detail::Refuse("expected true or false, found " + json_detail::Describe(json));
    out = json.get<bool>();
  }
};

template <>
struct JsonForm<std::string> {
  static nlohmann::ordered_json Write(const std::string& value) { return value; }
  static void Read(const nlohmann::ordered_json& json, std::string& out) {
    if (!json.is_string()) json_detail::Refuse("expected a text, found " + json_detail::Describe(json));
    out = json.get<std::string>();
  }
};

/// An opaque object has no public fields: it is written as an empty object, and read as the JSON
/// value itself, held by reference.
template <>
struct JsonForm<AnyObject> {
  static nlohmann::ordered_json Write(const AnyObject& value) {
    return value ? nlohmann::ordered_json::object() : nlohmann::ordered_json(nullptr);
  }
  static void Read(const nlohmann::ordered_json& json, AnyObject& out) { out = std::make_shared<nlohmann::ordered_json>(json); }
};

template <class T>
struct JsonForm<std::vector<T>> {
  static nlohmann::ordered_json Write(const std::vector<T>& values) {
    auto array = nlohmann::ordered_json::array();
    for (const auto& value : values) array.push_back(JsonForm<T>::Write(value));
    return array;
  }
  static void Read(const nlohmann::ordered_json& json, std::vector<T>& out) {
    if (!json.is_array()) json_detail::Refuse("expected an array, found " + json_detail::Describe(json));
    std::vector<T> values(json.size());
    for (std::size_t i = 0; i < values.size(); ++i) JsonForm<T>::Read(json[i], values[i]);
    out = std::move(values);
  }
};

template <class V>
struct JsonForm<std::unordered_map<std::string, V>> {
  static nlohmann::ordered_json Write(const std::unordered_map<std::string, V>& map) {
    auto object = nlohmann::ordered_json::object();
    for (const auto& [key, value] : map) object[key] = JsonForm<V>::Write(value);
    return object;
  }
  static void Read(const nlohmann::ordered_json& json, std::unordered_map<std::string, V>& out) {
    if (!json.is_object()) json_detail::Refuse("expected an object, found " + json_detail::Describe(json));
    std::unordered_map<std::string, V> map;
    for (const auto& [key, value] : json.items()) JsonForm<V>::Read(value, map[key]);
    out = std::move(map);
  }
};

template <JsonMappedRecord R>
struct JsonForm<R> {
  static nlohmann::ordered_json Write(const R& record) {
    auto object = nlohmann::ordered_json::object();
    std::apply([&](const auto&... field) { ((object[std::string(field.name)] = JsonFormOf(record.*field.member)), ...); },
               JsonFields<R>::fields);
    return object;
  }
  static void Read(const nlohmann::ordered_json& json, R& out) {
    if (!json.is_object()) json_detail::Refuse("expected an object, found " + json_detail::Describe(json));
    R record = out;
    std::apply(
        [&](const auto&... field) {
          (ReadMember(json, field.name, record.*field.member), ...);
        },
        JsonFields<R>::fields);
    out = std::move(record);
  }

 private:
  template <class F>
  static nlohmann::ordered_json JsonFormOf(const F& value) {
    return JsonForm<F>::Write(value);
  }
  template <class F>
  static void ReadMember(const nlohmann::ordered_json& object, std::string_view name, F& value) {
    const auto member = object.find(name);
    if (member == object.end()) return;
    if (member->is_null()) {
      value = F{};
      return;
    }
    try {
      JsonForm<F>::Read(*member, value);
    } catch (const engine::JsonError& error) {
      json_detail::Refuse("the member \"" + std::string(name) + "\": " + error.what());
    }
  }
};

/// Converts between JSON text and typed values.
class JsonMapper {
 public:
  /// The mapper's name, as log lines name the JSON library.
  static constexpr std::string_view kName = "JsonMapper";

  /// A fresh `T` read from `text`; an engine::JsonError when the text is empty, not JSON, or not of `T`'s form.
  template <class T>
  static T ToObject(std::string_view text);
  /// `value` as compact JSON text.
  template <class T>
  static std::string ToJson(const T& value) {
    return JsonForm<T>::Write(value).dump();
  }

 private:
  static nlohmann::ordered_json Parse(std::string_view text);
};

template <class T>
T JsonMapper::ToObject(std::string_view text) {
  const auto json = Parse(text);
  T value{};
  JsonForm<T>::Read(json, value);
  return value;
}

}  // namespace Main::InstantiationAnchors
