#pragma once

#include <string>
#include <string_view>

#include "runtime/Export.h"
#include "runtime/Value.h"

namespace runtime {

class Type;
class TypeBuilder;

namespace detail {
/// Reads the variable a field names.
using FieldGetter = Value (*)(const void* variable);
/// Writes a value already checked against the field's type; null for a read-only field.
using FieldSetter = void (*)(void* variable, const Value& value);
}  // namespace detail

/// A public class-wide field of a module's type: a variable that lives in the module.
class TESSERA_RUNTIME_API Field {
 public:
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  /// The field's name.
  const std::string& Name() const noexcept { return name_; }
  /// The field's value type.
  TypeCode Type() const noexcept { return type_; }
  /// Whether the module declared the variable const.
  bool IsReadOnly() const noexcept { return setter_ == nullptr; }
  /// The type that declares the field.
  const runtime::Type& DeclaringType() const noexcept { return *declaringType_; }

  /// The variable's current value.
  Value Get() const;
  /// Assigns `value`, which must have the field's type (`ArgumentTypeError` otherwise); a
  /// read-only field is an `engine::Error`.
  void Set(const Value& value) const;
  /// Assigns the value `text` converts to, as `ParseValue` does (`ArgumentTypeError` otherwise).
  void SetFromText(std::string_view text) const;

 private:
  friend class TypeBuilder;
  Field(const runtime::Type& declaringType, std::string name, TypeCode type, void* variable, detail::FieldGetter getter,
        detail::FieldSetter setter);
  void CheckWritable() const;

  const runtime::Type* declaringType_;
  std::string name_;
  TypeCode type_;
  void* variable_;
  detail::FieldGetter getter_;
  detail::FieldSetter setter_;
};

}  // namespace runtime
