/*
 * Deletes the types a module owns and finds one by an exact match of its full name.
 */
#include "runtime/Module.h"

namespace runtime {

Module::~Module() {
  for (const runtime::Type* type : types_) delete type;
}

const runtime::Type* Module::GetType(std::string_view fullName) const noexcept {
  for (const runtime::Type* type : types_) {
    if (type->FullName() == fullName) return type;
  }
  return nullptr;
}

}  // namespace runtime
