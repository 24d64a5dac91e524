// The process-wide list of modules. Modules are appended once fully declared and never freed
// (a retired one only moves out of the lookups' list), so the pointers handed out stay valid; the lock guards only the
// list itself, never a module's own code (loading a module may register built-in modules of the libraries it pulls in).
#include <mutex>

#include "ModuleAccess.h"
#include "runtime/Runtime.h"

namespace runtime {

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<std::unique_ptr<Module>> retired;  // kept: their descriptions may still be held
};

// Never destroyed: static destructors of the host and of modules may still look types up.
Registry& TheRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

const Module& detail::AddModule(std::unique_ptr<Module> module) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.modules.push_back(std::move(module));
  return *registry.modules.back();
}

const Module& RegisterBuiltInModule(std::string_view simpleName, std::string_view fullName, DeclareFunction declare) {
  if (declare == nullptr) throw engine::ArgumentNullError("declare");
  std::unique_ptr<Module> module = detail::ModuleAccess::NewModule(true);
  ModuleBuilder builder = detail::ModuleAccess::BuilderFor(*module);
  builder.DeclareNames(simpleName, fullName);
  declare(builder);
  return detail::AddModule(std::move(module));
}

std::vector<const Module*> LoadedModules() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<const Module*> modules;
  modules.reserve(registry.modules.size());
  for (const auto& module : registry.modules) modules.push_back(module.get());
  return modules;
}

const Type* FindType(std::string_view fullName) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& module : registry.modules) {
    if (const Type* type = module->GetType(fullName)) return type;
  }
  return nullptr;
}

const Module* FindModule(std::string_view simpleName) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  for (const auto& module : registry.modules) {
    if (module->SimpleName() == simpleName) return module.get();
  }
  return nullptr;
}

void RetireLoadedModules() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::erase_if(registry.modules, [&registry](std::unique_ptr<Module>& module) {
    if (module->IsBuiltIn()) return false;
    registry.retired.push_back(std::move(module));
    return true;
  });
}

}  // namespace runtime
