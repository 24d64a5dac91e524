/*
 * Calls a module function through its type-erased pointer and the invoker compiled for its
 * signature. The invoker reads as many arguments as the signature has and unpacks each without a
 * check, so both ways in settle count and types first: values are compared with the declared
 * types, texts are parsed into them. The initializer-list overloads only wrap their list in a span
 * and forward.
 */
#include "runtime/Method.h"

#include <string_view>
#include <utility>

#include "runtime/Errors.h"
#include "runtime/Type.h"

namespace runtime {

namespace {

// No types give "()"; an int32 and a string give "(int32, string)".
std::string ParameterList(std::span<const TypeCode> types) {
  std::string text = "(";
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (i != 0) text += ", ";
    text += TypeCodeName(types[i]);
  }
  return text + ")";
}

std::string QualifiedName(const Method& method) {
  return "'" + method.DeclaringType().FullName() + "." + method.Name() + ParameterList(method.ParameterTypes()) + "'";
}

}  // namespace

Method::Method(const runtime::Type& declaringType, std::string name, TypeCode returnType,
               std::vector<TypeCode> parameterTypes, detail::ErasedFunction function, detail::Invoker invoker)
    : declaringType_(&declaringType),
      name_(std::move(name)),
      returnType_(returnType),
      parameterTypes_(std::move(parameterTypes)),
      function_(function),
      invoker_(invoker) {}

std::string Method::Signature() const {
  return std::string(TypeCodeName(returnType_)) + " " + name_ + ParameterList(parameterTypes_);
}

void Method::CheckCount(std::size_t count) const {
  if (count != parameterTypes_.size()) throw ParameterCountError();
}

Value Method::Invoke(std::nullptr_t, std::span<const Value> arguments) const {
  CheckCount(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // The match must be exact: an int32 passed for an int64 parameter throws rather than
    // converting.
    if (arguments[i].Type() != parameterTypes_[i]) {
      throw ArgumentTypeError("Argument " + std::to_string(i) + " of " + QualifiedName(*this) + " has type " +
                              std::string(TypeCodeName(arguments[i].Type())) + ", expected " +
                              std::string(TypeCodeName(parameterTypes_[i])) + ".");
    }
  }
  return invoker_(function_, arguments.data());
}

Value Method::Invoke(std::nullptr_t target, std::initializer_list<Value> arguments) const {
  return Invoke(target, std::span<const Value>(arguments.begin(), arguments.size()));
}

Value Method::InvokeWithText(std::span<const std::string> arguments) const {
  CheckCount(arguments.size());
  // Must live until the invoker returns, since a string_view parameter views the string inside its
  // Value. A result that is such a view is copied into a new Value before this vector goes.
  std::vector<Value> values;
  values.reserve(arguments.size());
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::optional<Value> value = ParseValue(parameterTypes_[i], arguments[i]);
    if (!value) {
      throw ArgumentTypeError("Argument " + std::to_string(i) + " of " + QualifiedName(*this) + ": text '" +
                              arguments[i] + "' does not convert to " + std::string(TypeCodeName(parameterTypes_[i])) +
                              ".");
    }
    values.push_back(std::move(*value));
  }
  // Reached only when every text has converted, so one bad argument means the function is not
  // called at all.
  return invoker_(function_, values.data());
}

Value Method::InvokeWithText(std::initializer_list<std::string> arguments) const {
  return InvokeWithText(std::span<const std::string>(arguments.begin(), arguments.size()));
}

}  // namespace runtime
