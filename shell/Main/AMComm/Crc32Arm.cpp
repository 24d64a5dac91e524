// CRC-32 block engines for AArch64.
//
// The CRC32 instructions (ARMv8's optional CRC extension, mandatory from v8.1) compute this very
// CRC, reflected polynomial 0xEDB88320, over 1, 2, 4 or 8 little-endian bytes: CRC32X on eight
// bytes is the table path's eight steps in one instruction.
//
// The PMULL fold is the carry-less-multiply fold of Crc32Fold.cpp, with the same constants: PMULL
// computes the same 128-bit product as PCLMULQDQ, and a 16-byte lane loaded little-endian has the
// same layout (the first eight bytes in lane 0). Four lanes 512 bits apart are folded on in
// parallel, then onto the last one, then every further 16 bytes onto it. Its end differs: the
// last lane X is a 128-bit message whose register, X·x^32 mod P, is what CRC32X gives when fed X
// from a register of 0, so the CRC32 instructions reduce it and take the bytes after it.
#include "Main/AMComm/Crc32Arm.h"

#if defined(__aarch64__)

#include <arm_acle.h>
#include <arm_neon.h>
#include <sys/auxv.h>

#include <cstring>
#include <initializer_list>

// The kernel's capability bits (asm/hwcap.h), for C libraries that do not name them.
#ifndef HWCAP_PMULL
#define HWCAP_PMULL (1 << 4)
#endif
#ifndef HWCAP_CRC32
#define HWCAP_CRC32 (1 << 7)
#endif

#if defined(__clang__)
#define CRC_TARGET_CRC __attribute__((target("crc")))
#define CRC_TARGET_PMULL __attribute__((target("crc,aes")))
#else
#define CRC_TARGET_CRC __attribute__((target("+crc")))
#define CRC_TARGET_PMULL __attribute__((target("+crc+crypto")))
#endif

namespace Main::AMComm::detail {
namespace {

inline std::uint64_t Load64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t Load32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint16_t Load16(const std::uint8_t* p) noexcept {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// The fewer than eight bytes at the end.
CRC_TARGET_CRC inline std::uint32_t CrcTail(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  if (n & 4) reg = __crc32w(reg, Load32(p)), p += 4;
  if (n & 2) reg = __crc32h(reg, Load16(p)), p += 2;
  if (n & 1) reg = __crc32b(reg, *p);
  return reg;
}

CRC_TARGET_CRC std::uint32_t UpdateArmCrc(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  for (; n >= 32; p += 32, n -= 32) {
    reg = __crc32d(reg, Load64(p));
    reg = __crc32d(reg, Load64(p + 8));
    reg = __crc32d(reg, Load64(p + 16));
    reg = __crc32d(reg, Load64(p + 24));
  }
  for (; n >= 8; p += 8, n -= 8) reg = __crc32d(reg, Load64(p));
  return CrcTail(reg, p, n);
}

/// The multipliers that fold a lane `n` bits on: lane 0's (the earlier qword's) first.
CRC_TARGET_PMULL inline poly64x2_t FoldBy(unsigned n) noexcept {
  const poly64_t k[2] = {static_cast<poly64_t>(FoldConstant(n + 64)), static_cast<poly64_t>(FoldConstant(n))};
  return vld1q_p64(k);
}

CRC_TARGET_PMULL inline uint64x2_t Load128(const std::uint8_t* p) noexcept { return vreinterpretq_u64_u8(vld1q_u8(p)); }

CRC_TARGET_PMULL inline uint64x2_t Fold(uint64x2_t x, poly64x2_t k) noexcept {
  const poly64x2_t px = vreinterpretq_p64_u64(x);
  const poly128_t lo = vmull_p64(vgetq_lane_p64(px, 0), vgetq_lane_p64(k, 0));
  const poly128_t hi = vmull_high_p64(px, k);
  return veorq_u64(vreinterpretq_u64_p128(lo), vreinterpretq_u64_p128(hi));
}

CRC_TARGET_PMULL std::uint32_t UpdateArmFold(std::uint32_t reg, const std::uint8_t* p, std::size_t n) noexcept {
  // Below four lanes the instructions alone are as quick as setting up the fold.
  if (n < 64) return UpdateArmCrc(reg, p, n);
  const uint64x2_t seed = vsetq_lane_u64(reg, vdupq_n_u64(0), 0);
  uint64x2_t x0 = veorq_u64(Load128(p), seed);
  uint64x2_t x1 = Load128(p + 16);
  uint64x2_t x2 = Load128(p + 32);
  uint64x2_t x3 = Load128(p + 48);
  p += 64;
  n -= 64;
  const poly64x2_t k512 = FoldBy(512);
  for (; n >= 64; p += 64, n -= 64) {
    x0 = veorq_u64(Fold(x0, k512), Load128(p));
    x1 = veorq_u64(Fold(x1, k512), Load128(p + 16));
    x2 = veorq_u64(Fold(x2, k512), Load128(p + 32));
    x3 = veorq_u64(Fold(x3, k512), Load128(p + 48));
  }
  const poly64x2_t k128 = FoldBy(128);
  uint64x2_t x = veorq_u64(veorq_u64(Fold(x0, FoldBy(384)), Fold(x1, FoldBy(256))), veorq_u64(Fold(x2, k128), x3));
  for (; n >= 16; p += 16, n -= 16) x = veorq_u64(Fold(x, k128), Load128(p));
  reg = __crc32d(__crc32d(0, vgetq_lane_u64(x, 0)), vgetq_lane_u64(x, 1));
  if (n >= 8) reg = __crc32d(reg, Load64(p)), p += 8, n -= 8;
  return CrcTail(reg, p, n);
}

unsigned long Capabilities() noexcept {
  static const unsigned long caps = getauxval(AT_HWCAP);
  return caps;
}

}  // namespace

CrcUpdateFn ArmPathFunction(CrcPath path) noexcept {
  switch (path) {
    case CrcPath::ArmFold: return &UpdateArmFold;
    case CrcPath::ArmCrc: return &UpdateArmCrc;
    default: return nullptr;
  }
}

bool ArmPathSupported(CrcPath path) noexcept {
  switch (path) {
    case CrcPath::ArmFold: return (Capabilities() & (HWCAP_CRC32 | HWCAP_PMULL)) == (HWCAP_CRC32 | HWCAP_PMULL);
    case CrcPath::ArmCrc: return (Capabilities() & HWCAP_CRC32) != 0;
    default: return false;
  }
}

CrcPath ArmFastestPath() noexcept {
  for (CrcPath path : {CrcPath::ArmFold, CrcPath::ArmCrc}) {
    if (ArmPathSupported(path)) return path;
  }
  return CrcPath::Table;
}

}  // namespace Main::AMComm::detail

#undef CRC_TARGET_CRC
#undef CRC_TARGET_PMULL

#else  // not AArch64: no engines of its own

namespace Main::AMComm::detail {

CrcUpdateFn ArmPathFunction(CrcPath) noexcept { return nullptr; }
bool ArmPathSupported(CrcPath) noexcept { return false; }
CrcPath ArmFastestPath() noexcept { return CrcPath::Table; }

}  // namespace Main::AMComm::detail

#endif
