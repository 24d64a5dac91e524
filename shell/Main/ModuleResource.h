// The built-in resource that carries the entry module: both sides of its format in one place.
//
//   prefix   10 bytes  "TSPK", format version (u16 LE), CRC-32 of the archive (u32 LE); the boot
//                      controller skips it unread, so it is only for people and tools inspecting it
//   archive  an asset archive whose first asset is the module's bytes (a raw-byte asset)
//
// The resource is named by the decimal CRC-32 of the entry module's asset path plus ".ab".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/Nullable.h"

namespace Main {

class ModuleResource {
 public:
  /// Bytes the boot controller skips before the archive.
  static constexpr std::size_t kPrefixLength = 10;

  /// The resource name for a module asset path: the decimal CRC-32 of `assetPath` + ".ab".
  static std::string NameFor(std::string_view assetPath);
  /// The resource name of the entry module, from the build setting.
  static std::string EntryModuleName();
  /// The resource bytes: prefix, then an archive whose only asset is `moduleBytes` under `assetName`.
  static engine::Bytes Pack(std::span<const std::uint8_t> moduleBytes, std::string_view assetName);
};

}  // namespace Main
