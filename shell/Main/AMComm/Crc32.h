// The standard CRC-32 (IEEE 802.3, zlib): reflected polynomial 0xEDB88320, register seeded with
// 0xFFFFFFFF and XORed with it again at the end. Check value: "123456789" -> 0xCBF43926.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "Main/Export.h"
#include "engine/Nullable.h"

namespace Main::AMComm {

namespace detail {

/// Entry i is byte i put eight times through the reflected shift-and-XOR step.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() noexcept {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) != 0 ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    table[i] = r;
  }
  return table;
}

}  // namespace detail

/// A CRC-32 that is fed piece by piece, and one-shot static functions that any thread may call.
class LAUNCHER_SHELL_API Crc32 {
 public:
  /// XORed into the register before and after every block that is fed.
  static constexpr std::uint32_t CrcSeed = 0xFFFFFFFFu;
  /// The byte-wise lookup table of the reflected polynomial 0xEDB88320.
  static constexpr std::array<std::uint32_t, 256> CrcTable = detail::MakeCrcTable();

  /// CRC of the UTF-8 bytes of `content`; a missing or empty text is an ArgumentNullError.
  static std::uint32_t GetStringCRC32(engine::TextArg content);
  /// CRC of all bytes of `content`; a missing array is an ArgumentNullError.
  static std::uint32_t GetBytesCRC32(engine::BytesArg content);
  /// CRC of the bytes of `content` from `offset` to the end.
  static std::uint32_t GetBytesCRC32(engine::BytesArg content, std::int32_t offset);
  /// CRC of `len` bytes of `content` starting at `offset`.
  static std::uint32_t GetBytesCRC32(engine::BytesArg content, std::int32_t offset, std::int32_t len);

  /// The decimal text that names things by their CRC: digits only, no sign, no leading zeros.
  static std::string ToText(std::uint32_t crc);

  /// A new instance with Value 0.
  Crc32() noexcept = default;

  /// Sets Value to 0.
  void Reset() noexcept { crc_ = 0; }
  /// Feeds one byte: the low 8 bits of `bval`.
  void Update(std::int32_t bval) noexcept;
  /// Feeds the whole buffer; a missing one is a NullReferenceError and feeds nothing.
  void Update(engine::BytesArg buffer);
  /// Feeds `len` bytes of `buf` from `off`; refused arguments leave Value as it was.
  void Update(engine::BytesArg buf, std::int32_t off, std::int32_t len);

  /// The finished CRC of everything fed since construction or the last reset.
  std::uint32_t Value() const noexcept { return crc_; }
  /// Sets the running value; feeding after a value of an earlier run continues that run.
  void Value(std::uint32_t value) noexcept { crc_ = value; }

 private:
  std::uint32_t crc_ = 0;
};

}  // namespace Main::AMComm
