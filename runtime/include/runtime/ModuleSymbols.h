// The functions of a module image, read from its own symbol table so that stack frames inside a
// module loaded from bytes can be named (the dynamic loader knows no file for it).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/StackText.h"
#include "runtime/Export.h"

namespace runtime {

/// What the image maps, as offsets from its load address.
struct TESSERA_RUNTIME_API ImageExtent {
  std::uintptr_t begin = 0, end = 0;
};

/// The span of the image's loadable segments; empty when it has none.
TESSERA_RUNTIME_API ImageExtent LoadedExtent(std::span<const std::uint8_t> bytes);

/// The image's function symbols at their addresses as loaded at `loadAddress`: the full symbol
/// table when the image carries one, the dynamic one otherwise. Anything out of bounds is skipped.
TESSERA_RUNTIME_API std::vector<engine::CodeSymbol> FunctionSymbols(std::span<const std::uint8_t> bytes,
                                                                    std::uintptr_t loadAddress);

/// The image's GNU build id in lower-case hex, read from its note segments; empty when it has none.
TESSERA_RUNTIME_API std::string BuildId(std::span<const std::uint8_t> bytes);

/// Makes stack frames inside the image, mapped at `loadAddress`, read as `name` and its functions.
/// The loader names each module it maps so; a crash report names a past run's frames the same way.
/// `keptImage`, when given, is the same image kept readable for the life of the process: frames
/// then have the files and lines of its debug information.
TESSERA_RUNTIME_API void NameImageCode(std::string name, std::span<const std::uint8_t> bytes,
                                       std::uintptr_t loadAddress, std::span<const std::uint8_t> keptImage = {});

}  // namespace runtime
