#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Export.h"
#include "runtime/Field.h"
#include "runtime/Method.h"
#include "runtime/Value.h"

namespace runtime {

class Module;
class ModuleBuilder;

namespace detail {
/// Makes a default-constructed instance of a type.
using Constructor = void* (*)();
/// Destroys an instance `Constructor` made.
using Destructor = void (*)(void* instance);
}  // namespace detail

/// A type a module declares: its full name, its class-wide methods and fields.
class TESSERA_RUNTIME_API Type {
 public:
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  /// The namespace and the name, "." separated ("Quillfen.AssetManager.Update.UpdateController").
  const std::string& FullName() const noexcept { return fullName_; }
  /// The part after the last "." ("UpdateController").
  std::string_view Name() const noexcept;
  /// The part before the last "." ("Quillfen.AssetManager.Update"); empty without a namespace.
  std::string_view Namespace() const noexcept;
  /// The module that declares the type.
  const runtime::Module& DeclaringModule() const noexcept { return *module_; }

  /// Every method, in declaration order.
  std::span<const runtime::Method* const> Methods() const noexcept { return methods_; }
  /// The one method of that name; null when there is none, `engine::AmbiguousMatchError` when
  /// overloads share it.
  const runtime::Method* GetMethod(std::string_view name) const;
  /// The overload of that name with exactly these parameter types, or null.
  const runtime::Method* GetMethod(std::string_view name, std::span<const TypeCode> parameterTypes) const;
  /// The exact-overload lookup with the types written in place.
  const runtime::Method* GetMethod(std::string_view name, std::initializer_list<TypeCode> parameterTypes) const;
  /// Every overload of that name, in declaration order.
  std::vector<const runtime::Method*> GetMethods(std::string_view name) const;

  /// Every field, in declaration order.
  std::span<const runtime::Field* const> Fields() const noexcept { return fields_; }
  /// The field of that name, or null.
  const runtime::Field* GetField(std::string_view name) const;

  /// Whether the type has a parameterless constructor.
  bool HasDefaultConstructor() const noexcept { return constructor_ != nullptr; }
  /// A new instance made by the parameterless constructor, destroyed by the module's code when the
  /// last owner lets go; `engine::NotFoundError` when the type has no such constructor.
  std::shared_ptr<void> CreateInstance() const;

  ~Type();

 private:
  friend class ModuleBuilder;
  friend class TypeBuilder;
  Type(const runtime::Module& module, std::string fullName);

  const runtime::Module* module_;
  std::string fullName_;
  // Owned; raw so that `Methods()` and `Fields()` can hand out spans.
  std::vector<const runtime::Method*> methods_;
  std::vector<const runtime::Field*> fields_;
  detail::Constructor constructor_ = nullptr;
  detail::Destructor destructor_ = nullptr;
};

}  // namespace runtime
