#include "Main/NativeEntryPoint.h"

#include <dlfcn.h>

#include <filesystem>

#include "engine/Errors.h"

namespace {
// A bare name is looked for beside the shell's own library first, where the build and the app's
// package put native libraries: the dynamic linker's search from a dlopen depends on who calls it
// (a sanitizer's interceptor, for one), so it is only the fallback.
void* OpenLibrary(const std::string& library) {
  Dl_info self{};
  if (library.find('/') == std::string::npos && dladdr(reinterpret_cast<void*>(&OpenLibrary), &self) != 0 &&
      self.dli_fname != nullptr) {
    const auto beside = std::filesystem::path(self.dli_fname).parent_path() / library;
    std::error_code ignored;
    if (std::filesystem::exists(beside, ignored))
      if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

void* NativeEntryPoint::Address() {
  if (void* cached = address_.load(std::memory_order_acquire)) return cached;
  // The library stays loaded for the life of the process, as the cached address needs.
  void* library = OpenLibrary(library_);
  if (library == nullptr) {
    const char* why = dlerror();
    throw engine::NotFoundError("Unable to load native library '" + library_ + "'" +
                                (why ? std::string(": ") + why : ""));
  }
  dlerror();
  void* address = dlsym(library, symbol_.c_str());
  if (address == nullptr) {
    dlclose(library);
    throw engine::NotFoundError("Unable to find an entry point named '" + symbol_ + "' in native library '" + library_ +
                                "'");
  }
  address_.store(address, std::memory_order_release);
  return address;
}
