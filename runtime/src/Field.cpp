/*
 * Reads and writes a module's variable through its address and the getter and setter compiled for
 * its type, putting the read-only and type checks that those two lack in front of each write.
 */
#include "runtime/Field.h"

#include <utility>

#include "runtime/Errors.h"
#include "runtime/Type.h"

namespace runtime {

namespace {

std::string QualifiedName(const Field& field) {
  return "'" + field.DeclaringType().FullName() + "." + field.Name() + "'";
}

}  // namespace

Field::Field(const runtime::Type& declaringType, std::string name, TypeCode type, void* variable,
             detail::FieldGetter getter, detail::FieldSetter setter)
    : declaringType_(&declaringType),
      name_(std::move(name)),
      type_(type),
      variable_(variable),
      getter_(getter),
      setter_(setter) {}

Value Field::Get() const { return getter_(variable_); }

void Field::CheckWritable() const {
  if (setter_ == nullptr) throw engine::Error("Field " + QualifiedName(*this) + " is read-only.");
}

void Field::Set(const Value& value) const {
  CheckWritable();
  // The setter unpacks the value as the field's type without a check, so a mismatch must stop
  // here. Nothing is widened: an int64 field refuses an int32.
  if (value.Type() != type_) {
    throw ArgumentTypeError("Field " + QualifiedName(*this) + " has type " + std::string(TypeCodeName(type_)) +
                            "; a value of type " + std::string(TypeCodeName(value.Type())) +
                            " cannot be assigned to it.");
  }
  setter_(variable_, value);
}

void Field::SetFromText(std::string_view text) const {
  // Checked before parsing, so that a read-only field is reported as such even when the text is
  // also bad.
  CheckWritable();
  std::optional<Value> value = ParseValue(type_, text);
  if (!value) {
    throw ArgumentTypeError("Field " + QualifiedName(*this) + ": text '" + std::string(text) +
                            "' does not convert to " + std::string(TypeCodeName(type_)) + ".");
  }
  Set(*value);
}

}  // namespace runtime
