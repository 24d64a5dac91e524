// Runs the module loader's byte checks on arbitrary input: the image and the registration
// function. Only the checks: fuzz input is never handed to the dynamic loader. Seed it with the
// built modules (build/modules/*.so).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/ModuleImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto image = runtime::CheckModuleImage(bytes);
  const auto registration = runtime::CheckModuleRegistration(bytes);
  if (image && !registration) std::abort();
  return 0;
}
