// The asset archive's binary format: the packer writes it, the engine reads it from bytes in memory.
//
// Layout, every integer little-endian, no padding, no alignment:
//
//   header   magic        4 bytes  "TSRA"
//            version      u32      kArchiveFormatVersion
//            asset count  u32
//   asset    name length  u16      1..65535
//   (count   name         bytes    UTF-8, unique within the archive
//    times)  kind         u8       an AssetKind
//            data length  u32
//            data         bytes
//
// The archive ends exactly after its last asset's data. The reader accepts nothing else: a wrong
// magic or version, a length running past the buffer, an empty, ill-formed or repeated name, a
// kind this version does not know (a new kind comes with a new version) and trailing bytes all
// mean "no archive". So every accepted buffer is exactly what WriteArchive makes of its entries.
// There is no checksum: the reader promises that malformed input is refused, not that well-formed
// input is the packer's; that is for whatever carries the archive. (A checksum would also keep a
// fuzzer from ever reaching the parsing behind it.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Nullable.h"

namespace engine {

/// The format version this engine reads and writes.
inline constexpr std::uint32_t kArchiveFormatVersion = 1;

/// What an asset's bytes are, so the engine knows which asset object to make of them.
enum class AssetKind : std::uint8_t {
  RawBytes = 0,  ///< Opaque bytes, handed over as they are.
  Texture = 1,   ///< Encoded image bytes (PNG or JPEG), passed through undecoded.
};

/// One asset of an archive, owning its bytes.
struct ArchiveEntry {
  std::string name;
  AssetKind kind = AssetKind::RawBytes;
  Bytes data;

  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

/// One asset of an archive as a view into the parsed buffer, valid while that buffer lives.
struct ArchiveEntryView {
  std::string_view name;
  AssetKind kind = AssetKind::RawBytes;
  std::span<const std::uint8_t> data;
};

/// Parses archive bytes without copying; std::nullopt when anything is malformed, with the reason in `whyNot`.
std::optional<std::vector<ArchiveEntryView>> ParseArchiveView(std::span<const std::uint8_t> bytes,
                                                              std::string* whyNot = nullptr) noexcept;

/// Parses archive bytes into owned entries in stored order; std::nullopt when anything is malformed.
std::optional<std::vector<ArchiveEntry>> ParseArchive(std::span<const std::uint8_t> bytes,
                                                      std::string* whyNot = nullptr) noexcept;

/// Writes an archive of `entries` in their order; throws ArgumentOutOfRangeError for what the reader would refuse.
Bytes WriteArchive(std::span<const ArchiveEntry> entries);

}  // namespace engine
