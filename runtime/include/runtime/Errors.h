// The runtime's own members of the engine's error family.
#pragma once

#include <string>

#include "engine/Errors.h"
#include "runtime/Export.h"

namespace runtime {

/// The bytes are not a shared object this process can load, or the object is not a module.
class TESSERA_RUNTIME_API BadImageError : public engine::Error {
 public:
  explicit BadImageError(const std::string& message) : engine::Error(message) {}
  const char* TypeName() const noexcept override { return "BadImageError"; }
};

/// The module was built against a different runtime version or layout than the one loading it.
class TESSERA_RUNTIME_API ModuleVersionError : public engine::Error {
 public:
  explicit ModuleVersionError(const std::string& message) : engine::Error(message) {}
  const char* TypeName() const noexcept override { return "ModuleVersionError"; }
};

/// An invocation passed more or fewer arguments than the method has parameters.
class TESSERA_RUNTIME_API ParameterCountError : public engine::Error {
 public:
  ParameterCountError() : engine::Error("Parameter count mismatch.") {}
  const char* TypeName() const noexcept override { return "ParameterCountError"; }
};

/// An argument or a field value has, or its text converts to, no value of the expected type.
class TESSERA_RUNTIME_API ArgumentTypeError : public engine::Error {
 public:
  explicit ArgumentTypeError(const std::string& message) : engine::Error(message) {}
  const char* TypeName() const noexcept override { return "ArgumentTypeError"; }
};

}  // namespace runtime
