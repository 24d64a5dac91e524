// Linked into every program of a sanitizer build (not into the libraries: the runtime reads these
// hooks from the program).
//
// The runtime's __tls_get_addr hook (GCC 12's and clang 14's) records each thread's dynamic TLS
// block of a library opened late, and guesses its extent: a block that starts 16 bytes into a page
// is taken for an old C library's, whose start and length lay just before it. The C library has
// not laid blocks out so for years, so when malloc hands out such an address (about one block in
// 128 under AddressSanitizer) the guess reads the allocator's chunk header as the range, and the
// leak checker's tracer or ThreadSanitizer's shadow reset faults on it. libdw, libelf and libjpeg
// have thread-local data and are opened at first use, so the hook is turned off. Nothing is lost:
// the C library allocates those blocks with malloc from the dynamic loader, whose allocations the
// leak checker counts as reachable and scans, and the allocator sees them as any other heap block.
// ThreadSanitizer also takes SIGSEGV for itself even where the program installs a handler of its
// own, so the crash handler, which writes the report a tester reads, would never run; the program
// keeps the signal, as under AddressSanitizer, whose runtime lets a program's handler in.
// Options given in the environment still override these.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSERA_SANITIZER_OPTIONS
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSERA_SANITIZER_OPTIONS
#endif
#endif

#ifdef TESSERA_SANITIZER_OPTIONS
extern "C" {
__attribute__((visibility("default"), used)) const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
__attribute__((visibility("default"), used)) const char* __tsan_default_options() {
  return "intercept_tls_get_addr=0:handle_segv=0";
}
}
#endif
