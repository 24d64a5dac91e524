// The stack of every C++ throw, recorded by an interposed __cxa_throw.
//
// A catch site's stack says where an error was noticed, not where it happened: an exception thrown
// three calls deep in a game module and caught by the frame loop shows only the loop. The throw
// itself is the one place every exception passes through, whoever throws it (the engine, the
// standard library, a module loaded from bytes), so this library defines __cxa_throw: the dynamic
// linker binds every object's calls to the first definition in the global search order, and this
// library comes before the C++ runtime there (it is linked before it, and modules are loaded after
// both). The recorder takes the thrower's stack, then forwards to the C++ runtime's own function,
// found with dlsym(RTLD_NEXT). A link-time --wrap would only reach the objects of one link and never
// the modules; constructors of the engine's error types would miss every other exception.
//
// Stacks are kept by the thrown object's address in a small ring: a live exception's address is
// not reused, so the newest entry for it is its own throw. Rethrowing (`throw;`, rethrow_exception)
// keeps the object and so the stack. Nothing here allocates, so bad_alloc is recorded too.
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

#include "engine/StackText.h"

namespace engine {
namespace {

constexpr int kMaxFrames = 48;
constexpr std::size_t kKeptThrows = 64;

struct ThrowRecord {
  const void* object = nullptr;
  int count = 0;
  std::array<void*, kMaxFrames> frames{};
};

struct ThrowRing {
  std::mutex mutex;
  std::array<ThrowRecord, kKeptThrows> records{};
  std::size_t next = 0;
};

ThrowRing& Ring() {
  static ThrowRing* ring = new ThrowRing();  // never destroyed: threads may throw during exit
  return *ring;
}

/// How many of the first frames are the recording's own: up to and including this library's
/// __cxa_throw, wherever it is found (a sanitizer's interceptors may add frames before it).
/// (The frame is matched by name within this library: `&__cxa_throw` here may be a sanitizer's.)
int OwnFrames(const void* const* frames, int count) {
  Dl_info own{};
  if (::dladdr(reinterpret_cast<const void*>(&OwnFrames), &own) != 0) {
    for (int i = 0; i < count && i < 8; ++i) {
      Dl_info info{};
      if (::dladdr(frames[i], &info) != 0 && info.dli_fbase == own.dli_fbase && info.dli_sname != nullptr &&
          std::strcmp(info.dli_sname, "__cxa_throw") == 0)
        return i + 1;
    }
  }
  return 2;  // this function and __cxa_throw
}

[[gnu::noinline]] void Record(const void* object) {
  constexpr int kSpareFrames = 8;
  std::array<void*, kMaxFrames + kSpareFrames> frames{};
  const int count = ::backtrace(frames.data(), static_cast<int>(frames.size()));
  const int own = OwnFrames(frames.data(), count);
  auto& ring = Ring();
  std::lock_guard lock(ring.mutex);
  ThrowRecord& record = ring.records[ring.next];
  ring.next = (ring.next + 1) % kKeptThrows;
  record.object = object;
  record.count = count > own ? std::min(count - own, kMaxFrames) : 0;
  std::copy_n(frames.begin() + own, record.count, record.frames.begin());
}

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

CxaThrow RealThrow() {
  static const auto real = reinterpret_cast<CxaThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

}  // namespace

std::vector<void*> ThrowStackOf(const void* thrown) {
  if (thrown == nullptr) return {};
  auto& ring = Ring();
  std::lock_guard lock(ring.mutex);
  for (std::size_t back = 1; back <= kKeptThrows; ++back) {
    const ThrowRecord& record = ring.records[(ring.next + kKeptThrows - back) % kKeptThrows];
    if (record.object == thrown) return {record.frames.begin(), record.frames.begin() + record.count};
  }
  return {};
}

}  // namespace engine

// Declared as the compiler declares it on its own at the first throw expression (the headers above
// have some), with the type's pointer as void*: <cxxabi.h>, which says std::type_info*, is not
// included here. The two are the same function to the ABI.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own function, interposed on purpose
extern "C" [[noreturn]] __attribute__((visibility("default"))) void __cxa_throw(void* object, void* type,
                                                                                void (*destructor)(void*)) {
  engine::Record(object);
  const engine::CxaThrow real = engine::RealThrow();
  if (real == nullptr) std::abort();  // no C++ runtime after this library: nothing could unwind
  real(object, static_cast<std::type_info*>(type), destructor);
  __builtin_unreachable();
}
