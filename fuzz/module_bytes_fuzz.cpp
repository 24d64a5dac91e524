// Runs the module loader's byte check on arbitrary input. Only the check: fuzz input is never
// handed to the dynamic loader. Seed it with the built modules (build/modules/*.so).
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/ModuleImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)runtime::CheckModuleImage(std::span<const std::uint8_t>(data, size));
  return 0;
}
