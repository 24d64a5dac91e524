// Loads a module from memory: the bytes go into an anonymous memory file that the dynamic loader
// opens through /proc/self/fd, so no path on disk is ever created. The mapping keeps the memory
// file alive after its descriptor is closed.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "ModuleAccess.h"
#include "runtime/ModuleSymbols.h"
#include "runtime/Runtime.h"

namespace runtime {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

std::string SystemErrorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string PathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

void WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw engine::Error(SystemErrorText("cannot write the module to its memory file"));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
}

struct OpenedModule {
  void* handle = nullptr;
  std::span<const std::uint8_t> image;  // the whole memory file, mapped; empty if it could not be
};

OpenedModule OpenFromMemory(std::span<const std::uint8_t> bytes) {
  std::vector<Descriptor> held;
  held.emplace_back(::memfd_create("tessera-module", MFD_CLOEXEC));
  if (held.back().Get() < 0) throw engine::Error(SystemErrorText("cannot create a memory file for the module"));
  WriteAll(held.back().Get(), bytes);

  // The dynamic loader recognises a loaded object by its path before it looks at the file, and a
  // closed descriptor's number comes back with the next memory file: loading through a path an
  // earlier module was loaded from would return that module again. Until the path names no loaded
  // object, move to another number, holding the old ones so that they are not handed out again.
  std::string path = PathOf(held.back().Get());
  while (void* existing = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    ::dlclose(existing);
    held.emplace_back(::fcntl(held.back().Get(), F_DUPFD_CLOEXEC, 0));
    if (held.back().Get() < 0) throw engine::Error(SystemErrorText("cannot duplicate the module's memory file"));
    path = PathOf(held.back().Get());
  }
  ::dlerror();

  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw BadImageError(reason != nullptr ? reason : "the dynamic loader refused the module");
  }
  // The loaded segments lack the image's line tables, which stack texts read. A mapping of the whole
  // memory file shares its pages, so it costs address space, not memory (copy-on-write: the reader
  // of the tables may write to what it is given, never to the file).
  void* image = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, held.back().Get(), 0);
  if (image == MAP_FAILED) return {handle, {}};
  return {handle, {static_cast<const std::uint8_t*>(image), bytes.size()}};
}

using RegisterFunction = decltype(&tessera_module_register);

// dlsym also searches the module's dependencies; only a function of the module itself counts.
RegisterFunction FindRegisterFunction(void* handle) {
  void* symbol = ::dlsym(handle, kRegisterFunctionName);
  link_map* moduleMap = nullptr;
  link_map* symbolMap = nullptr;
  Dl_info info;
  bool own = symbol != nullptr && ::dlinfo(handle, RTLD_DI_LINKMAP, &moduleMap) == 0 &&
             ::dladdr1(symbol, &info, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) != 0 &&
             symbolMap == moduleMap;
  if (!own) throw BadImageError(std::string("module has no registration function ") + kRegisterFunctionName);
  return reinterpret_cast<RegisterFunction>(symbol);
}

/// Makes the stack frames inside the module read as its name and its functions: the loader knows
/// it only by a descriptor's path, which names no file anyone could read symbols from.
std::uintptr_t NameCodeOf(const OpenedModule& opened, std::span<const std::uint8_t> bytes, const std::string& name) {
  link_map* map = nullptr;
  if (::dlinfo(opened.handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return 0;
  NameImageCode(name, bytes, map->l_addr, opened.image);
  return map->l_addr;
}

std::atomic<void (*)(const LoadedImage&)> loadedImageHook{nullptr};

std::string Describe(const AbiStamp& stamp) {
  return "version " + std::to_string(stamp.version) + " (Value " + std::to_string(stamp.valueSize) + " bytes, string " +
         std::to_string(stamp.stringSize) + " bytes, ModuleBuilder " + std::to_string(stamp.moduleBuilderSize) +
         " bytes, TypeBuilder " + std::to_string(stamp.typeBuilderSize) + " bytes)";
}

}  // namespace

const Module& LoadModule(engine::BytesArg bytes) {
  if (!bytes) throw engine::ArgumentNullError("bytes");
  if (std::optional<std::string> problem = CheckModuleImage(*bytes)) throw BadImageError(*problem);
  // Before the loader sees it: loading runs the object's constructors, which a stray shared
  // object must never get to do.
  if (std::optional<std::string> problem = CheckModuleRegistration(*bytes)) {
    throw BadImageError("not a game module: " + *problem);
  }

  // Never closed, even when registration fails below: see "Who owns what" in runtime/Runtime.h.
  const OpenedModule opened = OpenFromMemory(*bytes);
  // Named from the module's own symbols; renamed once the module has said its name.
  NameCodeOf(opened, *bytes, "from bytes");
  RegisterFunction registerModule = FindRegisterFunction(opened.handle);

  std::unique_ptr<Module> module = detail::ModuleAccess::NewModule(false);
  ModuleBuilder builder = detail::ModuleAccess::BuilderFor(*module);
  const AbiStamp runtimeStamp = CurrentAbiStamp();
  AbiStamp moduleStamp{};
  registerModule(&runtimeStamp, &moduleStamp, &builder);
  if (!(moduleStamp == runtimeStamp)) {
    throw ModuleVersionError("The module was built for runtime ABI " + Describe(moduleStamp) +
                             "; this runtime is ABI " + Describe(runtimeStamp) + ".");
  }
  if (!detail::ModuleAccess::HasNames(*module)) throw BadImageError("module registration declared no module name");
  const std::uintptr_t loadAddress = NameCodeOf(opened, *bytes, module->SimpleName());
  if (auto* hook = loadedImageHook.load(std::memory_order_acquire))
    hook(LoadedImage{module->SimpleName(), *bytes, loadAddress});
  return detail::AddModule(std::move(module));
}

void SetLoadedImageHook(void (*hook)(const LoadedImage& image)) {
  loadedImageHook.store(hook, std::memory_order_release);
}

}  // namespace runtime
