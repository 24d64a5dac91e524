// The JSON mapper for plain records of text fields. A record names its fields once, with
// TESSERA_JSON_FIELDS(a, b, c); the mapper writes them as one object, in that order, and reads by
// overwriting only the fields a text names, leaving the others as they were. Class-wide (static)
// fields cannot be named, so they never take part.
//
// Reading accepts one JSON object in UTF-8. A member that names a field must hold a text or null
// (null leaves the field without a value); members that name no field are skipped. Anything else
// (not JSON, not an object, a field of another kind, nesting deeper than 64, ill-formed UTF-8) is a
// JsonError, and then the record is left exactly as it was.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Errors.h"

namespace engine {

/// A text field of a record: no value (null) or a text.
using JsonText = std::optional<std::string>;

/// The mapper's refusal of a text it cannot read into a record, or of a field it cannot write.
class JsonError : public Error {
 public:
  explicit JsonError(const std::string& message) : Error(message) {}
  const char* TypeName() const noexcept override { return "JsonError"; }
};

/// Receives each field of a record: its name and its value.
using JsonFieldReader = std::function<void(std::string_view name, const JsonText& value)>;
/// Receives each field of a record for writing into it.
using JsonFieldWriter = std::function<void(std::string_view name, JsonText& value)>;

/// The base of records the mapper reads and writes; TESSERA_JSON_FIELDS implements both visits.
class JsonRecord {
 public:
  virtual ~JsonRecord() = default;
  /// Calls `visit` for each field, in declaration order.
  virtual void VisitJsonFields(const JsonFieldReader& visit) const = 0;
  /// Calls `visit` for each field, in declaration order, so it may change them.
  virtual void VisitJsonFieldsForUpdate(const JsonFieldWriter& visit) = 0;

 protected:
  JsonRecord() = default;
  JsonRecord(const JsonRecord&) = default;
  JsonRecord& operator=(const JsonRecord&) = default;
};

/// The record as one JSON object with a member per field (null for no value); `indented` gives
/// four-space indentation, otherwise compact text.
std::string WriteJson(const JsonRecord& record, bool indented);
/// Overwrites the fields of `record` that `text` names; a refused text changes nothing.
void ReadJson(std::string_view text, JsonRecord& record);

namespace json_detail {

/// The next name of a "a, b, c" list of the macro's arguments, advancing `names` past it.
std::string_view NextName(std::string_view& names) noexcept;

template <class Visit, class... Fields>
void VisitAll(const Visit& visit, std::string_view names, Fields&... fields) {
  static_assert((std::is_same_v<std::remove_const_t<Fields>, JsonText> && ...),
                "JSON record fields are engine::JsonText");
  (visit(NextName(names), fields), ...);
}

}  // namespace json_detail
}  // namespace engine

/// Declares the record's JSON fields, by name, in the order they are written.
#define TESSERA_JSON_FIELDS(...)                                                               \
  void VisitJsonFields(const ::engine::JsonFieldReader& visit) const override {                \
    ::engine::json_detail::VisitAll(visit, #__VA_ARGS__, __VA_ARGS__);                          \
  }                                                                                            \
  void VisitJsonFieldsForUpdate(const ::engine::JsonFieldWriter& visit) override {             \
    ::engine::json_detail::VisitAll(visit, #__VA_ARGS__, __VA_ARGS__);                          \
  }
