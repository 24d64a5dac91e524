// A module whose methods fail three calls deep: one with the engine's error, one in the standard
// library (a vector's checked access), for the stack texts of exceptions thrown inside a module.
#include <cstdint>
#include <vector>

#include "engine/Errors.h"
#include "runtime/Runtime.h"

namespace Deep {

[[gnu::noinline]] std::int32_t Inner(std::int32_t value) {
  if (value > 0) throw engine::Error("thrown three calls deep");
  return value;
}
[[gnu::noinline]] std::int32_t Middle(std::int32_t value) { return Inner(value + 1) + 1; }
[[gnu::noinline]] std::int32_t Outer(std::int32_t value) { return Middle(value * 2) + 1; }

[[gnu::noinline]] std::int32_t ReadPast(const std::vector<std::int32_t>& values) { return values.at(values.size()); }
[[gnu::noinline]] std::int32_t CheckedRead(std::int32_t count) {
  return ReadPast(std::vector<std::int32_t>(static_cast<std::size_t>(count), 1)) + 1;
}

}  // namespace Deep

// Built twice: with debug information, and without it under other names (tests/modules/CMakeLists.txt).
#ifndef DEEP_MODULE
#define DEEP_MODULE "RtDeepThrow"
#define DEEP_TYPE "Deep.Thrower"
#endif

TESSERA_MODULE(DEEP_MODULE, DEEP_MODULE ", Version=1.0.0") {
  module.Type(DEEP_TYPE).Method("Run", &Deep::Outer).Method("ReadPast", &Deep::CheckedRead);
}
