// A system library that only some programs need is opened by its SONAME the first time it is used,
// not linked: a program that never draws text, decodes an image or names a stack frame then maps
// neither it nor the libraries behind it at start (the host's `--help` among them). Only its
// headers are used at build time; its entry points are listed once and looked up by those names:
//
//   #define PNG_ENTRY_POINTS(X) X(png_image_free) X(png_image_finish_read)
//   struct PngEntryPoints { PNG_ENTRY_POINTS(TESSERA_LATE_FIELD) };
//   const LateLibrary<PngEntryPoints>& library = ...("libpng16.so.16", [](auto& found, auto& table) {
//     PNG_ENTRY_POINTS(TESSERA_LATE_RESOLVE) });
#pragma once

#include <dlfcn.h>

#include <string>

#include "InternalExport.h"
#include "engine/Errors.h"

namespace engine {

// NOLINTNEXTLINE(bugprone-macro-parentheses): the argument is a declared name, not an expression
#define TESSERA_LATE_FIELD(name) decltype(&::name) name = nullptr;
#define TESSERA_LATE_RESOLVE(name) found.Resolve(#name, table.name);

/// Looks entry points up in an opened library; the first one missing is the library's failure.
class TESSERA_ENGINE_INTERNAL_API LateSymbols {
 public:
  LateSymbols(void* handle, const char* soname, std::string& error) : handle_(handle), soname_(soname), error_(error) {}

  template <typename Function>
  void Resolve(const char* name, Function& slot) {
    if (!error_.empty()) return;
    void* symbol = ::dlsym(handle_, name);
    if (symbol == nullptr) {
      error_ = std::string(soname_) + " has no " + name;
      return;
    }
    slot = reinterpret_cast<Function>(symbol);
  }

 private:
  void* handle_;
  const char* soname_;
  std::string& error_;
};

/// The entry points of one library, opened when this is made and kept open for the life of the
/// process (its callers hold objects it made until exit). Make it once, at first use.
template <typename EntryPoints>
class TESSERA_ENGINE_INTERNAL_API LateLibrary {
 public:
  template <typename ResolveAll>
  LateLibrary(const char* soname, ResolveAll resolveAll) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = ::dlerror();
      error_ = std::string("cannot load ") + soname + " (" + (reason != nullptr ? reason : "no reason given") + ")";
      return;
    }
    LateSymbols found(handle, soname, error_);
    resolveAll(found, table_);
  }

  /// The entry points, or null when the library is missing or lacks one (the reason is `Error()`).
  const EntryPoints* Get() const { return error_.empty() ? &table_ : nullptr; }
  const std::string& Error() const { return error_; }
  /// The entry points; raises a general error with the reason when they are missing.
  const EntryPoints& Require() const {
    if (!error_.empty()) throw engine::Error(error_);
    return table_;
  }

 private:
  EntryPoints table_{};
  std::string error_;
};

}  // namespace engine
