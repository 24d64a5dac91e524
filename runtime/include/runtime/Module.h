#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Export.h"
#include "runtime/Type.h"

namespace runtime {

class ModuleBuilder;

namespace detail {
struct ModuleAccess;
}

/// A registered module: one loaded from bytes or one built into the host.
class TESSERA_RUNTIME_API Module {
 public:
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  /// The short name ("AssetManager").
  const std::string& SimpleName() const noexcept { return simpleName_; }
  /// The name with its version ("AssetManager, Version=1.0.0").
  const std::string& FullName() const noexcept { return fullName_; }
  /// Whether the host registered it rather than loading it from bytes.
  bool IsBuiltIn() const noexcept { return builtIn_; }
  /// Every type, in declaration order.
  std::span<const runtime::Type* const> Types() const noexcept { return types_; }
  /// The type of exactly that full name, or null.
  const runtime::Type* GetType(std::string_view fullName) const noexcept;

 private:
  friend class ModuleBuilder;
  friend struct detail::ModuleAccess;
  explicit Module(bool builtIn) : builtIn_(builtIn) {}

  std::string simpleName_;
  std::string fullName_;
  bool builtIn_;
  // Owned; raw so that `Types()` can hand out a span.
  std::vector<const runtime::Type*> types_;
};

}  // namespace runtime
