// The built-in resource that carries the entry module: both sides of its format in one place.
//
//   prefix   10 bytes  "TSPK", format version (u16 LE), CRC-32 of the archive (u32 LE); the boot
//                      controller skips it unread, so it is only for people and tools inspecting it
//   archive  an asset archive whose first asset is the module's bytes (a raw-byte asset), every
//            asset under its SHA-256 digest and the whole optionally signed (engine/ArchiveFormat.h)
//
// The resource is named by the decimal CRC-32 of the entry module's asset path plus ".ab".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Main/InternalExport.h"
#include "engine/ArchiveFormat.h"
#include "engine/Nullable.h"

namespace Main {

class LAUNCHER_SHELL_INTERNAL_API ModuleResource {
 public:
  /// Bytes the boot controller skips before the archive.
  static constexpr std::size_t kPrefixLength = 10;
  /// The largest entry module packed or booted: 256 MiB, far above any game's code, far below what
  /// would exhaust a phone's memory while it loads (the boot holds several copies of it).
  static constexpr std::uint64_t kLargestModule = std::uint64_t{256} << 20;
  /// The largest resource that carries it: the module, the prefix, the archive's index and its
  /// signature (a MiB is more than enough for those).
  static constexpr std::uint64_t kLargestResource = kLargestModule + (std::uint64_t{1} << 20);

  /// The PEM Ed25519 public key whose signature the boot controller requires on the entry
  /// module's archive; empty: any intact archive boots. Starts as the build setting
  /// TRUSTED_MODULE_KEY; a host or test may set another before the boot.
  static std::string trustedKey;

  /// The resource name for a module asset path: the decimal CRC-32 of `assetPath` + ".ab".
  static std::string NameFor(std::string_view assetPath);
  /// The resource name of the entry module, from the build setting.
  static std::string EntryModuleName();
  /// The resource bytes: prefix, then an archive whose only asset is `moduleBytes` under
  /// `assetName`, signed with `signingKeyPem` (an Ed25519 private key in PEM form) when given.
  static engine::Bytes Pack(std::span<const std::uint8_t> moduleBytes, std::string_view assetName,
                            engine::TextArg signingKeyPem = std::nullopt);
  /// `trustedKey` as a raw key; none when it is empty. Throws engine::Error when it is set but is
  /// not an Ed25519 public key, so a broken setting refuses every module rather than none.
  static std::optional<engine::ArchivePublicKey> TrustedKey();
};

}  // namespace Main
