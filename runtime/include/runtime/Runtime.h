// The hot-update runtime: loads modules from the bytes of their shared objects and finds their
// types, methods and class-wide fields by name. Include this header; it includes the rest.
//
// The boundary between the runtime and a module
// ----------------------------------------------
// A module exports exactly one function, `tessera_module_register` (written by `TESSERA_MODULE`).
// The loader passes it the runtime's `AbiStamp`; the module writes back its own and declares
// itself only when the two are equal, so neither side ever reads a struct laid out differently.
//
// Who owns what crosses it:
//  - The runtime owns every description: modules, types, methods, fields and all their names are
//    copied into runtime allocations while registration runs. The module's texts and builders
//    need not outlive its registration function.
//  - The module owns its code and its variables. The runtime keeps only their addresses (function
//    pointers, field addresses, constructor and destructor), which stay valid because a module is
//    never unloaded, not even when its registration fails: an error it threw may still point into it.
//  - A `Value` is owned by whoever holds it. Arguments are borrowed by the callee for the call
//    (a `std::string_view` parameter views the caller's string); results are returned by value.
//  - An instance from `Type::CreateInstance` is destroyed by the module's own destructor through
//    its `std::shared_ptr`, so memory is never freed by a side that did not allocate it.
//  - Errors a module throws pass through the runtime unchanged, as the very object thrown.
// Modules, types, methods and fields live until the process ends; references to them never dangle.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/Nullable.h"
#include "runtime/Errors.h"
#include "runtime/Export.h"
#include "runtime/Field.h"
#include "runtime/Method.h"
#include "runtime/Module.h"
#include "runtime/ModuleBuilder.h"
#include "runtime/ModuleImage.h"
#include "runtime/Type.h"
#include "runtime/Value.h"

namespace runtime {

/// The function that declares a built-in module's types.
using DeclareFunction = void (*)(ModuleBuilder& module);

/// Loads a module from the bytes of its shared object, without a path on disk, runs its
/// registration and registers it after the modules loaded before. Missing bytes are an
/// `engine::ArgumentNullError`; bytes that are not a module for this machine a `BadImageError`; a
/// module built against another runtime a `ModuleVersionError`. The same bytes loaded twice are
/// two independent modules, each with its own variables.
TESSERA_RUNTIME_API const Module& LoadModule(engine::BytesArg bytes);

/// A module's image as the loader mapped it, for whoever must name its code once the process is gone.
struct TESSERA_RUNTIME_API LoadedImage {
  std::string_view name;  // the module's simple name
  std::span<const std::uint8_t> bytes;
  std::uintptr_t loadAddress = 0;  // where the image's address 0 lies
};

/// Called on the loading thread for each module loaded from bytes once it has declared itself,
/// before `LoadModule` returns; one hook for the process (a later call replaces it, null removes
/// it). It must not raise.
TESSERA_RUNTIME_API void SetLoadedImageHook(void (*hook)(const LoadedImage& image));

/// Registers a module that is part of the host, declared by `declare`, after the modules
/// registered before.
TESSERA_RUNTIME_API const Module& RegisterBuiltInModule(std::string_view simpleName, std::string_view fullName,
                                                        DeclareFunction declare);

/// Every registered module that is not retired, in registration order.
TESSERA_RUNTIME_API std::vector<const Module*> LoadedModules();

/// The type of that full name in the first registered module that has one, or null.
TESSERA_RUNTIME_API const Type* FindType(std::string_view fullName);

/// The first registered module of that simple name, or null.
TESSERA_RUNTIME_API const Module* FindModule(std::string_view simpleName);

/// Retires every module loaded from bytes so far: the lookups above pass over it from now on, so
/// a module loaded later under the same names is the one found (a reboot of the app in the same
/// process loads its game again). Built-in modules stay. A retired module's descriptions and
/// code stay valid for whoever still holds them.
TESSERA_RUNTIME_API void RetireLoadedModules();

}  // namespace runtime

#define TESSERA_RUNTIME_CONCAT_(a, b) a##b
#define TESSERA_RUNTIME_CONCAT(a, b) TESSERA_RUNTIME_CONCAT_(a, b)

/// Registers a built-in module while the library or program that contains it is initialised; the
/// braces that follow are the body, in which `module` is the `runtime::ModuleBuilder&`.
#define TESSERA_BUILTIN_MODULE(simpleName, fullName) \
  TESSERA_BUILTIN_MODULE_NAMED(TESSERA_RUNTIME_CONCAT(TesseraDeclareBuiltIn, __LINE__), simpleName, fullName)
/// `TESSERA_BUILTIN_MODULE` with the body's function name chosen by the caller.
#define TESSERA_BUILTIN_MODULE_NAMED(declare, simpleName, fullName)                \
  static void declare(::runtime::ModuleBuilder& module);                           \
  [[maybe_unused]] static const bool TESSERA_RUNTIME_CONCAT(declare, Registered) = \
      (::runtime::RegisterBuiltInModule(simpleName, fullName, &(declare)), true);  \
  static void declare(::runtime::ModuleBuilder& module)
