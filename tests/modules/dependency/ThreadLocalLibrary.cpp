// A library with thread-local data, for the tests that open a library late (after the program has
// started), as the engine opens its image, font and debug-information libraries.

/// This thread's slot; each thread's is in its own dynamic TLS block.
extern "C" __attribute__((visibility("default"))) int* ThreadSlot() {
  static thread_local int slot = 0;
  return &slot;
}
