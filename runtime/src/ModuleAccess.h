// The runtime's own way into the classes it hands out; nothing outside runtime/src uses it.
#pragma once

#include <memory>

#include "runtime/Module.h"
#include "runtime/ModuleBuilder.h"

namespace runtime::detail {

struct ModuleAccess {
  static std::unique_ptr<Module> NewModule(bool builtIn) { return std::unique_ptr<Module>(new Module(builtIn)); }
  static ModuleBuilder BuilderFor(Module& module) noexcept { return ModuleBuilder(module); }
  static bool HasNames(const Module& module) noexcept { return !module.simpleName_.empty(); }
};

/// Appends a fully declared module to the process-wide registry, which keeps it for good.
const Module& AddModule(std::unique_ptr<Module> module);

}  // namespace runtime::detail
