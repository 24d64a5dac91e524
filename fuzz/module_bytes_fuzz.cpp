// Runs the module loader's byte checks on arbitrary input: the image and the registration
// function, and the readers a crash report's naming uses (the build id, the extent, the symbols).
// Only reading: fuzz input is never handed to the dynamic loader. Seed it with the
// built modules (build/modules/*.so).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "runtime/ModuleImage.h"
#include "runtime/ModuleSymbols.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto image = runtime::CheckModuleImage(bytes);
  const auto registration = runtime::CheckModuleRegistration(bytes);
  if (image && !registration) std::abort();
  const std::string id = runtime::BuildId(bytes);
  if (id.size() % 2 != 0) std::abort();  // whole bytes in hex
  const runtime::ImageExtent extent = runtime::LoadedExtent(bytes);
  if (extent.end < extent.begin) std::abort();
  (void)runtime::FunctionSymbols(bytes, 0x10000);
  return 0;
}
