// The asset archive's binary format: the packer writes it, the engine reads it from bytes in memory.
//
// Layout, every integer little-endian, no padding, no alignment:
//
//   header     magic        4 bytes  "TSRA"
//              version      u32      kArchiveFormatVersion
//              asset count  u32
//   asset      name length  u16      1..65535
//   (count     name         bytes    UTF-8, unique within the archive
//    times)    kind         u8       an AssetKind
//              data length  u32
//              digest       32 bytes SHA-256 of the asset: its name length, name, kind, data length
//                                    and data, as stored
//              data         bytes
//   signature  scheme       u8       0: unsigned, the archive ends here; 1: Ed25519, and then
//              public key   32 bytes the signer's Ed25519 public key
//              signature    64 bytes Ed25519 over kArchiveSignatureContext, the header, every
//                                    asset's digest in order, the scheme byte and the public key
//
// The archive ends exactly after its signature block. The reader accepts nothing else: a wrong
// magic or version, a length running past the buffer, an empty, ill-formed or repeated name, a
// kind this version does not know (a new kind comes with a new version), an asset whose digest
// does not match it, a signature that does not verify with the key it names and trailing bytes
// all mean "no archive". So every accepted unsigned buffer is exactly what WriteArchive makes of
// its entries, and no change to an archive's bytes short of recomputing its digests goes unseen.
// The digests are checked before any asset is handed out; the structure is read first, so a
// fuzzer still reaches every length check. A signature signs the digests rather than the bytes,
// so checking one costs a fixed small amount on top of hashing every byte once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"
#include "engine/Nullable.h"

namespace engine {

/// The format version this engine reads and writes. Version 1 had no digests; it is refused.
inline constexpr std::uint32_t kArchiveFormatVersion = 2;

/// What a signature signs first, so that it means nothing outside an archive.
inline constexpr std::string_view kArchiveSignatureContext = "Tessera asset archive signature";

/// A raw Ed25519 public key.
using ArchivePublicKey = std::array<std::uint8_t, 32>;

/// What an asset's bytes are, so the engine knows which asset object to make of them.
enum class AssetKind : std::uint8_t {
  RawBytes = 0,  ///< Opaque bytes, handed over as they are.
  Texture = 1,   ///< Encoded image bytes (PNG or JPEG), passed through undecoded.
};

/// One asset of an archive, owning its bytes.
struct TESSERA_ENGINE_API ArchiveEntry {
  std::string name;
  AssetKind kind = AssetKind::RawBytes;
  Bytes data;

  friend bool operator==(const ArchiveEntry&, const ArchiveEntry&) = default;
};

/// One asset of an archive as a view into the parsed buffer, valid while that buffer lives.
struct TESSERA_ENGINE_API ArchiveEntryView {
  std::string_view name;
  AssetKind kind = AssetKind::RawBytes;
  std::span<const std::uint8_t> data;
};

/// Parses and checks archive bytes without copying; std::nullopt when anything is malformed or
/// damaged, with the reason in `whyNot`. With a `trustedKey`, only an archive signed by that key
/// is accepted; without one, any intact archive is, signed or not.
TESSERA_ENGINE_API std::optional<std::vector<ArchiveEntryView>> ParseArchiveView(
    std::span<const std::uint8_t> bytes, std::string* whyNot = nullptr,
    const ArchivePublicKey* trustedKey = nullptr) noexcept;

/// As ParseArchiveView, into owned entries in stored order.
TESSERA_ENGINE_API std::optional<std::vector<ArchiveEntry>> ParseArchive(
    std::span<const std::uint8_t> bytes, std::string* whyNot = nullptr,
    const ArchivePublicKey* trustedKey = nullptr) noexcept;

/// Writes an unsigned archive of `entries` in their order; throws ArgumentOutOfRangeError for what the reader would
/// refuse.
TESSERA_ENGINE_API Bytes WriteArchive(std::span<const ArchiveEntry> entries);

/// The same archive signed with an Ed25519 private key in PEM form (any earlier signature is
/// replaced); throws ArgumentOutOfRangeError when `archive` does not parse and Error when the key
/// is not an Ed25519 private key.
TESSERA_ENGINE_API Bytes SignArchive(std::span<const std::uint8_t> archive, std::string_view privateKeyPem);

/// The raw key of an Ed25519 public key in PEM form ("-----BEGIN PUBLIC KEY-----"); none, with
/// the reason in `whyNot`, for anything else.
TESSERA_ENGINE_API std::optional<ArchivePublicKey> ReadArchivePublicKey(std::string_view pem,
                                                                        std::string* whyNot = nullptr);

/// A key's short name for messages: the first 8 bytes of its SHA-256, in hex.
TESSERA_ENGINE_API std::string ArchiveKeyFingerprint(const ArchivePublicKey& key);

}  // namespace engine
