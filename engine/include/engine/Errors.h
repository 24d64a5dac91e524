// The error family that the engine, the runtime and the shell raise. Each type is named for what
// it means and carries the text the system's callers and tests rely on.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/Export.h"

namespace engine {

/// A general error with a message; the base of the family.
class TESSERA_ENGINE_API Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  /// The type's name as the log shows it ("NullReferenceError: ...").
  virtual const char* TypeName() const noexcept { return "Error"; }
};

/// A required argument was missing; `ParamName()` is the parameter-name text.
class TESSERA_ENGINE_API ArgumentNullError : public Error {
 public:
  explicit ArgumentNullError(std::string paramName) : Error(MakeMessage(paramName)), paramName_(std::move(paramName)) {}
  const std::string& ParamName() const noexcept { return paramName_; }
  const char* TypeName() const noexcept override { return "ArgumentNullError"; }

 private:
  static std::string MakeMessage(std::string_view paramName) {
    std::string text = "Value cannot be null.";
    if (!paramName.empty()) text.append(" (Parameter '").append(paramName).append("')");
    return text;
  }
  std::string paramName_;
};

/// An argument lay outside the range the operation accepts.
class TESSERA_ENGINE_API ArgumentOutOfRangeError : public Error {
 public:
  explicit ArgumentOutOfRangeError(std::string paramName = {}, std::string message = {})
      : Error(MakeMessage(paramName, message)), paramName_(std::move(paramName)), detail_(std::move(message)) {}
  const std::string& ParamName() const noexcept { return paramName_; }
  /// The message given by the thrower; empty when it gave none.
  const std::string& Detail() const noexcept { return detail_; }
  const char* TypeName() const noexcept override { return "ArgumentOutOfRangeError"; }

 private:
  static std::string MakeMessage(std::string_view paramName, std::string_view message) {
    std::string text =
        message.empty() ? "Specified argument was out of the range of valid values." : std::string(message);
    if (!paramName.empty()) text.append(" (Parameter '").append(paramName).append("')");
    return text;
  }
  std::string paramName_;
  std::string detail_;
};

/// Something that had to be there was none: a missing object, a destroyed reference.
class TESSERA_ENGINE_API NullReferenceError : public Error {
 public:
  explicit NullReferenceError(const std::string& message = "Object reference not set to an instance of an object.")
      : Error(message) {}
  const char* TypeName() const noexcept override { return "NullReferenceError"; }
};

/// An index fell outside a sequence.
class TESSERA_ENGINE_API IndexOutOfRangeError : public Error {
 public:
  explicit IndexOutOfRangeError(const std::string& message = "Index was outside the bounds of the array.")
      : Error(message) {}
  const char* TypeName() const noexcept override { return "IndexOutOfRangeError"; }
};

/// More than one candidate matched where exactly one was asked for.
class TESSERA_ENGINE_API AmbiguousMatchError : public Error {
 public:
  explicit AmbiguousMatchError(const std::string& message = "Ambiguous match found.") : Error(message) {}
  const char* TypeName() const noexcept override { return "AmbiguousMatchError"; }
};

/// A named thing (a file, a type, a method, a key) does not exist.
class TESSERA_ENGINE_API NotFoundError : public Error {
 public:
  explicit NotFoundError(const std::string& message) : Error(message) {}
  const char* TypeName() const noexcept override { return "NotFoundError"; }
};

/// The type name of any exception, for log entries: the family's own, or a generic one.
inline const char* ErrorTypeName(const std::exception& error) noexcept {
  if (auto* own = dynamic_cast<const Error*>(&error)) return own->TypeName();
  return "Exception";
}

}  // namespace engine
