// The check a module's bytes pass before anything of them is loaded. It reads only inside the
// buffer, so it is safe on any input (fuzz/module_bytes_fuzz.cpp runs it on arbitrary bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace runtime {

/// Why `bytes` cannot be a shared object for this machine, or none when the ELF header, the
/// program-header table and every segment's file range are sound.
std::optional<std::string> CheckModuleImage(std::span<const std::uint8_t> bytes);

}  // namespace runtime
