// The AArch64 block engines behind Crc32, private to the shell: the CRC32 instructions, and a
// carry-less-multiply (PMULL) fold that ends on them. Both work on the raw register, as the
// engines of Crc32Fold.h do; on other processors' builds there are none.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Main/AMComm/Crc32Fold.h"
#include "Main/InternalExport.h"

namespace Main::AMComm::detail {

using CrcUpdateFn = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::size_t) noexcept;

/// The engine of an AArch64 path; none for the other paths, and for every path off AArch64.
LAUNCHER_SHELL_INTERNAL_API CrcUpdateFn ArmPathFunction(CrcPath path) noexcept;
/// Whether `path` is an AArch64 path and this processor reports what it needs (HWCAP_CRC32, and
/// HWCAP_PMULL for the fold).
LAUNCHER_SHELL_INTERNAL_API bool ArmPathSupported(CrcPath path) noexcept;
/// The fastest AArch64 path this processor runs; the table where it runs none.
LAUNCHER_SHELL_INTERNAL_API CrcPath ArmFastestPath() noexcept;

}  // namespace Main::AMComm::detail
