// The checks a module's bytes pass before anything of them is loaded. They read only inside the
// buffer, so they are safe on any input (fuzz/module_bytes_fuzz.cpp runs them on arbitrary bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "runtime/Export.h"

namespace runtime {

/// Why `bytes` cannot be a shared object for this machine, or none when the ELF header, the
/// program-header table and every segment's file range are sound.
TESSERA_RUNTIME_API std::optional<std::string> CheckModuleImage(std::span<const std::uint8_t> bytes);

/// Why `bytes`, a shared object for this machine, is not a game module: it defines no
/// registration function in its dynamic symbol table, or that table cannot be read. None when it
/// is one. Checks the image first, so it too is safe on any input.
TESSERA_RUNTIME_API std::optional<std::string> CheckModuleRegistration(std::span<const std::uint8_t> bytes);

}  // namespace runtime
