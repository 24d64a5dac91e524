// The values that cross the boundary between the runtime and a module. Every supported type has a
// `TypeCode`, an alternative in `Value` and a `ValueTraits` specialisation; adding a type means
// adding one of each, plus its case in `ParseValue` and `ToText`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "runtime/Export.h"

namespace runtime {

/// The type of a parameter, a result or a field; the numbering follows `Value`'s alternatives.
enum class TypeCode : std::uint8_t { Void = 0, Bool, Int32, Int64, UInt32, Float, Double, String };

/// The name a type code has in texts ("void", "bool", "int32", "int64", "uint32", "float", "double", "string").
TESSERA_RUNTIME_API std::string_view TypeCodeName(TypeCode type) noexcept;

/// One argument, result or field value: none (a void result) or one of the supported types.
class TESSERA_RUNTIME_API Value {
 public:
  /// The alternatives, in `TypeCode` order.
  using Storage =
      std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::uint32_t, float, double, std::string>;

  /// None, the result of a void method.
  Value() = default;
  /// A bool.
  Value(bool value) : storage_(value) {}
  /// An int32.
  Value(std::int32_t value) : storage_(value) {}
  /// An int64.
  Value(std::int64_t value) : storage_(value) {}
  /// A uint32.
  Value(std::uint32_t value) : storage_(value) {}
  /// A float.
  Value(float value) : storage_(value) {}
  /// A double.
  Value(double value) : storage_(value) {}
  /// A string.
  Value(std::string value) : storage_(std::move(value)) {}
  /// A string copied from a view.
  Value(std::string_view value) : storage_(std::string(value)) {}
  /// A string copied from a literal.
  Value(const char* value) : storage_(std::string(value)) {}
  /// Other pointers would silently become a bool.
  template <class T>
  Value(T*) = delete;
  /// Not a way to spell none: that is `Value()`.
  Value(std::nullptr_t) = delete;

  /// The type this value holds; `TypeCode::Void` for none.
  TypeCode Type() const noexcept { return static_cast<TypeCode>(storage_.index()); }
  /// Whether this is none.
  bool IsNone() const noexcept { return storage_.index() == 0; }
  /// The held value when it is a `T`, else nullptr.
  template <class T>
  const T* TryGet() const noexcept {
    return std::get_if<T>(&storage_);
  }
  /// The underlying variant, for visiting.
  const Storage& Raw() const noexcept { return storage_; }

  /// Equal when both hold the same type and the same value.
  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage storage_;
};

/// How a C++ type maps onto a `Value`; specialised once per supported type.
template <class T>
struct ValueTraits;

/// A type that may be a parameter, a result or a field once references and const are taken off.
template <class T>
concept BoundaryType = requires {
  ValueTraits<std::remove_cvref_t<T>>::code;
};

namespace detail {
/// Traits of a type stored as itself in a `Value`.
template <class T, TypeCode Code>
struct TESSERA_RUNTIME_API StoredTraits {
  static constexpr TypeCode code = Code;
  /// Whether a field may hold it (views would dangle).
  static constexpr bool storable = true;
  static const T& FromValue(const Value& value) noexcept { return *value.TryGet<T>(); }
  static Value ToValue(T value) { return Value(std::move(value)); }
};
}  // namespace detail

template <>
struct ValueTraits<bool> : detail::StoredTraits<bool, TypeCode::Bool> {};
template <>
struct ValueTraits<std::int32_t> : detail::StoredTraits<std::int32_t, TypeCode::Int32> {};
template <>
struct ValueTraits<std::int64_t> : detail::StoredTraits<std::int64_t, TypeCode::Int64> {};
template <>
struct ValueTraits<std::uint32_t> : detail::StoredTraits<std::uint32_t, TypeCode::UInt32> {};
template <>
struct ValueTraits<float> : detail::StoredTraits<float, TypeCode::Float> {};
template <>
struct ValueTraits<double> : detail::StoredTraits<double, TypeCode::Double> {};
template <>
struct ValueTraits<std::string> : detail::StoredTraits<std::string, TypeCode::String> {};

template <>
struct TESSERA_RUNTIME_API ValueTraits<std::string_view> {
  static constexpr TypeCode code = TypeCode::String;
  static constexpr bool storable = false;
  /// A view of the argument's string, valid for the call.
  static std::string_view FromValue(const Value& value) noexcept { return *value.TryGet<std::string>(); }
  static Value ToValue(std::string_view value) { return Value(value); }
};

/// The value of type `type` that `text` spells, or none when it spells none. Integers are decimal
/// with an optional sign and must fit; bools are "true"/"false" in any case; floating-point texts
/// are read in the C locale; `TypeCode::Void` accepts nothing.
TESSERA_RUNTIME_API std::optional<Value> ParseValue(TypeCode type, std::string_view text);

/// The value as a log shows it: "null" for none, "true"/"false", decimal numbers that read back to
/// the same value, strings as they are.
TESSERA_RUNTIME_API std::string ToText(const Value& value);

}  // namespace runtime
