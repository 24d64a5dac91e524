// Threaded: a thread allocating while a late-loaded library's thread-local slot is read
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "LateLibrary.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace engine;
using testing::HasSubstr;

namespace {

struct Entry {
  decltype(&::strlen) length = nullptr;
};

TEST(LateLibrary, ResolvesEntryPointsOrNamesWhatIsMissing) {
  struct Case {
    const char* soname;
    const char* symbol;
    const char* error;  // empty: the library opens and the entry point is found
  };
  for (const Case& c : {Case{"libc.so.6", "strlen", ""},
                        Case{"libtessera-missing.so.1", "strlen", "cannot load libtessera-missing.so.1 ("},
                        Case{"libc.so.6", "tessera_missing", "libc.so.6 has no tessera_missing"}}) {
    SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
    const LateLibrary<Entry> library(c.soname,
                                     [&](LateSymbols& found, Entry& table) { found.Resolve(c.symbol, table.length); });
    if (*c.error == '\0') {
      ASSERT_NE(library.Get(), nullptr);
      EXPECT_EQ(library.Require().length("four"), 4u);
    } else {
      EXPECT_EQ(library.Get(), nullptr);
      EXPECT_THAT(library.Error(), HasSubstr(c.error));
      EXPECT_THROW(library.Require(), engine::Error);
    }
  }
}

// The sanitizer runtime records each thread's dynamic TLS block of a library opened late, and took a
// block that starts 16 bytes into a page for an old C library's layout, reading its "range" from the
// allocator's chunk header: the leak checker's tracer then crashed. The block is put at such an
// address on purpose: the allocator hands out a thread's small blocks in rising order, 32 bytes apart.
TEST(LateLibrary, LeakCheckerRunsOverThreadLocalDataOfALibraryOpenedLate) {
#if !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "only a sanitizer build checks for leaks";
#else
  void* handle = ::dlopen(TESSERA_THREAD_LOCAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  const auto threadSlot = reinterpret_cast<int* (*)()>(::dlsym(handle, "ThreadSlot"));
  ASSERT_NE(threadSlot, nullptr);

  std::mutex mutex;
  std::condition_variable changed;
  bool placed = false, checked = false;
  std::uintptr_t slot = 0;
  std::vector<void*> blocks;
  blocks.reserve(100000);
  std::thread thread([&] {
    std::uintptr_t last = 0;
    for (int i = 0; i < 100000; ++i) {
      blocks.push_back(std::malloc(sizeof(int)));
      const auto at = reinterpret_cast<std::uintptr_t>(blocks.back());
      const bool rising = last != 0 && at - last == 32;
      last = at;
      if (rising && (at + 32) % 4096 == 16) break;  // the next block starts 16 bytes into a page
    }
    slot = reinterpret_cast<std::uintptr_t>(threadSlot());
    std::unique_lock lock(mutex);
    placed = true;
    changed.notify_all();
    changed.wait(lock, [&] { return checked; });  // the block lives while the thread does
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return placed; });
  }
  const int leaked = __lsan_do_recoverable_leak_check();
  {
    std::lock_guard lock(mutex);
    checked = true;
  }
  changed.notify_all();
  thread.join();
  for (void* block : blocks) std::free(block);
  EXPECT_EQ(slot % 4096, 16u) << "the thread's block was not put where the runtime misread it";
  EXPECT_EQ(leaked, 0);
#endif
}

}  // namespace
