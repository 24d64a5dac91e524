// The block engines behind Crc32, private to the shell. They work on the raw register (the value
// between the two seed XORs) and all give the byte-wise table's result; the tests force each one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Main/InternalExport.h"

namespace Main::AMComm::detail {

/// The reflected polynomial 0xEDB88320: bit i holds the coefficient of x^(31-i), x^32 implied.
inline constexpr std::uint32_t kCrcPoly = 0xEDB88320u;

/// x^n mod P in the register's reflected form (bit i holds the coefficient of x^(31-i)).
constexpr std::uint32_t XPowMod(unsigned n) noexcept {
  std::uint32_t r = 0x80000000u;  // x^0
  for (unsigned i = 0; i < n; ++i) r = (r & 1u) != 0 ? (r >> 1) ^ kCrcPoly : r >> 1;
  return r;
}

/// The carry-less multiplier that moves a 64-bit lane half n bits later in the message (see
/// Crc32Fold.cpp): x^(n-32) mod P, reflected into bits 32..0.
constexpr std::uint64_t FoldConstant(unsigned n) noexcept { return static_cast<std::uint64_t>(XPowMod(n - 32)) << 1; }

/// Between these lengths the 512-bit path gives a quarter of the input to a multiplication-free
/// reduction beside its lanes (Crc32Fold.cpp). Measured against the lanes alone on a quiet core:
/// 1.0x at 128 KiB, 1.12x at 256 KiB, 1.2x from 512 KiB to 2 MiB, 0.97x at 4 and 8 MiB (from the
/// outer cache) and less from memory. Below, the ring's set-up and the units that settle at the
/// lanes' pace take the gain; above, the lanes alone keep more reads in flight. Where the core's
/// other hardware thread is busy it measured 0.9-0.97x.
inline constexpr std::size_t kCrcSparseFrom = 256 << 10;
inline constexpr std::size_t kCrcSparseBelow = 4 << 20;

enum class CrcPath {
  Table,    ///< slicing-by-16 tables; every processor
  ArmCrc,   ///< AArch64 CRC32 instructions (Crc32Arm.cpp)
  ArmFold,  ///< AArch64 PMULL fold, four 128-bit lanes, ended by the CRC32 instructions
  Fold128,  ///< PCLMULQDQ, four 128-bit lanes (SSE4.1 + PCLMUL)
  Fold256,  ///< VPCLMULQDQ, four 256-bit lanes (AVX2 + VPCLMULQDQ)
  Fold512,  ///< VPCLMULQDQ, four 512-bit lanes (AVX-512 F/BW/VL + VPCLMULQDQ)
};

/// Whether this processor (and this build) can run `path`.
LAUNCHER_SHELL_INTERNAL_API bool CrcPathSupported(CrcPath path) noexcept;
/// The path the untagged CrcUpdate takes on this processor.
LAUNCHER_SHELL_INTERNAL_API CrcPath CrcFastestPath() noexcept;
/// Feeds `n` bytes into the raw register on `path`; an unsupported path is served by the table.
LAUNCHER_SHELL_INTERNAL_API std::uint32_t CrcUpdate(CrcPath path, std::uint32_t reg, const std::uint8_t* data,
                                                    std::size_t n) noexcept;
/// Feeds `n` bytes into the raw register on the fastest path this processor has.
LAUNCHER_SHELL_INTERNAL_API std::uint32_t CrcUpdate(std::uint32_t reg, const std::uint8_t* data,
                                                    std::size_t n) noexcept;

}  // namespace Main::AMComm::detail
