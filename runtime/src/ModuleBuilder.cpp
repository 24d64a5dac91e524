/*
 * Turns a registration function's declarations into descriptions that belong to the module.
 * Finding or creating a type yields a builder that points at it, and that builder's calls append
 * methods and fields to the type, refusing bad names and duplicates before a description is
 * allocated. Builders hold plain pointers to heap objects, so they stay usable while the module's
 * list of types grows.
 */
#include "runtime/ModuleBuilder.h"

#include <algorithm>
#include <memory>

#include "engine/Errors.h"
#include "runtime/Module.h"

namespace runtime {

namespace {

// A type's full name is one or more non-empty names joined by ".".
void CheckTypeName(std::string_view fullName) {
  // "A.B" passes; "", ".A", "A." and "A..B" each leave an empty part and are refused.
  bool emptyPart = fullName.empty() || fullName.front() == '.' || fullName.back() == '.' ||
                   fullName.find("..") != std::string_view::npos;
  if (emptyPart) {
    throw engine::ArgumentOutOfRangeError("fullName", "'" + std::string(fullName) + "' is not a type's full name.");
  }
}

void CheckMemberName(std::string_view name) {
  if (name.empty() || name.find('.') != std::string_view::npos) {
    throw engine::ArgumentOutOfRangeError("name", "'" + std::string(name) + "' is not a member name.");
  }
}

}  // namespace

TypeBuilder& TypeBuilder::AddMethod(std::string_view name, TypeCode returnType,
                                    std::span<const TypeCode> parameterTypes, detail::ErasedFunction function,
                                    detail::Invoker invoker) {
  CheckMemberName(name);
  // The result type does not tell overloads apart: Add(int32) and Add(int64) can coexist, but two
  // Add(int32) with different results cannot.
  if (type_->GetMethod(name, parameterTypes) != nullptr) {
    throw engine::Error("Method '" + type_->FullName() + "." + std::string(name) +
                        "' is declared twice with the same parameters.");
  }
  // The unique_ptr holds the method until push_back has succeeded; if growing the vector throws,
  // the method is freed instead of leaked.
  std::unique_ptr<runtime::Method> method(
      new runtime::Method(*type_, std::string(name), returnType,
                          std::vector<TypeCode>(parameterTypes.begin(), parameterTypes.end()), function, invoker));
  type_->methods_.push_back(method.get());
  static_cast<void>(method.release());  // the type owns it now
  return *this;
}

TypeBuilder& TypeBuilder::AddField(std::string_view name, TypeCode type, void* variable, detail::FieldGetter getter,
                                   detail::FieldSetter setter) {
  CheckMemberName(name);
  // Fields have no overloads, so the name alone must be unique among the type's fields.
  if (type_->GetField(name) != nullptr) {
    throw engine::Error("Field '" + type_->FullName() + "." + std::string(name) + "' is declared twice.");
  }
  std::unique_ptr<runtime::Field> field(new runtime::Field(*type_, std::string(name), type, variable, getter, setter));
  type_->fields_.push_back(field.get());
  static_cast<void>(field.release());  // the type owns it now
  return *this;
}

// A later call replaces both pointers together, so the destructor kept is the one that came with
// the constructor.
TypeBuilder& TypeBuilder::SetConstructor(detail::Constructor constructor, detail::Destructor destructor) {
  type_->constructor_ = constructor;
  type_->destructor_ = destructor;
  return *this;
}

TypeBuilder ModuleBuilder::Type(std::string_view fullName) {
  CheckTypeName(fullName);
  if (const runtime::Type* existing = module_->GetType(fullName)) {
    // The module owns its types; only the const view of them is handed out.
    return TypeBuilder(const_cast<runtime::Type&>(*existing));
  }
  std::unique_ptr<runtime::Type> type(new runtime::Type(*module_, std::string(fullName)));
  module_->types_.push_back(type.get());
  return TypeBuilder(*type.release());
}

void ModuleBuilder::DeclareNames(std::string_view simpleName, std::string_view fullName) {
  if (simpleName.empty()) {
    throw engine::ArgumentOutOfRangeError("simpleName", "A module's simple name cannot be empty.");
  }
  // A non-empty simple name is the mark that names were declared, which is why an empty one is
  // refused above.
  if (!module_->simpleName_.empty()) {
    throw engine::Error("Module '" + module_->simpleName_ + "' declares its names twice.");
  }
  module_->simpleName_ = simpleName;
  module_->fullName_ = fullName.empty() ? simpleName : fullName;
}

}  // namespace runtime
