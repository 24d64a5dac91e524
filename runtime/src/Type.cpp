/*
 * Holds the description of one declared type and answers lookups by name through linear scans of
 * its method and field lists. The type owns those entries through raw pointers and deletes them
 * itself, so a pointer returned by a lookup is valid only while the type lives. Instances are made
 * and destroyed through a stored pair of functions.
 */
#include "runtime/Type.h"

#include <algorithm>
#include <utility>

#include "engine/Errors.h"

namespace runtime {

Type::Type(const runtime::Module& module, std::string fullName) : module_(&module), fullName_(std::move(fullName)) {}

Type::~Type() {
  for (const runtime::Method* method : methods_) delete method;
  for (const runtime::Field* field : fields_) delete field;
}

std::string_view Type::Name() const noexcept {
  std::string_view full = fullName_;
  // Splits at the last dot, as Namespace does: "A.B.C" gives "C" here and "A.B" there. Without a
  // dot the whole name is returned and the namespace is empty.
  std::size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? full : full.substr(dot + 1);
}

std::string_view Type::Namespace() const noexcept {
  std::string_view full = fullName_;
  std::size_t dot = full.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : full.substr(0, dot);
}

const runtime::Method* Type::GetMethod(std::string_view name) const {
  const runtime::Method* found = nullptr;
  for (const runtime::Method* method : methods_) {
    if (method->Name() != name) continue;
    // The scan goes on after the first match so that an overloaded name throws instead of yielding
    // whichever was declared first.
    if (found != nullptr) throw engine::AmbiguousMatchError();
    found = method;
  }
  return found;
}

const runtime::Method* Type::GetMethod(std::string_view name, std::span<const TypeCode> parameterTypes) const {
  for (const runtime::Method* method : methods_) {
    // Parameter types must agree in number, order and exact code; no conversion is tried.
    if (method->Name() == name && std::ranges::equal(method->ParameterTypes(), parameterTypes)) return method;
  }
  return nullptr;
}

const runtime::Method* Type::GetMethod(std::string_view name, std::initializer_list<TypeCode> parameterTypes) const {
  return GetMethod(name, std::span<const TypeCode>(parameterTypes.begin(), parameterTypes.size()));
}

std::vector<const runtime::Method*> Type::GetMethods(std::string_view name) const {
  std::vector<const runtime::Method*> found;
  for (const runtime::Method* method : methods_) {
    if (method->Name() == name) found.push_back(method);
  }
  return found;
}

const runtime::Field* Type::GetField(std::string_view name) const {
  for (const runtime::Field* field : fields_) {
    if (field->Name() == name) return field;
  }
  return nullptr;
}

std::shared_ptr<void> Type::CreateInstance() const {
  if (constructor_ == nullptr) {
    throw engine::NotFoundError("No parameterless constructor defined for type '" + fullName_ + "'.");
  }
  // A shared_ptr<void> cannot know how to delete its object, so the destructor function travels
  // with it as the deleter.
  return std::shared_ptr<void>(constructor_(), destructor_);
}

}  // namespace runtime
