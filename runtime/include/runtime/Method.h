#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "runtime/Export.h"
#include "runtime/Value.h"

namespace runtime {

class Type;
class TypeBuilder;

namespace detail {
/// A module function's address with its signature taken off; only its invoker calls it.
using ErasedFunction = void (*)();
/// Calls `function` with arguments already checked against its parameter types.
using Invoker = Value (*)(ErasedFunction function, const Value* arguments);
}  // namespace detail

/// A public class-wide method of a module's type.
class TESSERA_RUNTIME_API Method {
 public:
  Method(const Method&) = delete;
  Method& operator=(const Method&) = delete;

  /// The method's name.
  const std::string& Name() const noexcept { return name_; }
  /// The parameters' types, in order.
  std::span<const TypeCode> ParameterTypes() const noexcept { return parameterTypes_; }
  /// The result's type; `TypeCode::Void` when there is none.
  TypeCode ReturnType() const noexcept { return returnType_; }
  /// The type that declares the method.
  const runtime::Type& DeclaringType() const noexcept { return *declaringType_; }
  /// The method as texts show it: "int32 Add(int32, int32)".
  std::string Signature() const;

  /// Calls the method on the calling thread. The callee's error reaches the caller unchanged;
  /// a wrong number of arguments is a `ParameterCountError`, an argument of another type an
  /// `ArgumentTypeError`. `target` is always null: the methods are class-wide.
  Value Invoke(std::nullptr_t target, std::span<const Value> arguments) const;
  /// `Invoke` with the arguments written in place.
  Value Invoke(std::nullptr_t target, std::initializer_list<Value> arguments) const;
  /// Calls the method with each text converted to its parameter's type as `ParseValue` does; a
  /// text that does not convert is an `ArgumentTypeError` naming its index and text.
  Value InvokeWithText(std::span<const std::string> arguments) const;
  /// `InvokeWithText` with the texts written in place.
  Value InvokeWithText(std::initializer_list<std::string> arguments) const;

 private:
  friend class TypeBuilder;
  Method(const runtime::Type& declaringType, std::string name, TypeCode returnType,
         std::vector<TypeCode> parameterTypes, detail::ErasedFunction function, detail::Invoker invoker);
  void CheckCount(std::size_t count) const;

  const runtime::Type* declaringType_;
  std::string name_;
  TypeCode returnType_;
  std::vector<TypeCode> parameterTypes_;
  detail::ErasedFunction function_;
  detail::Invoker invoker_;
};

}  // namespace runtime
