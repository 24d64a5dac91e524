#include "Main/ModuleResource.h"

#include "Main/AMComm/Crc32.h"
#include "Main/BuildSettings.h"
#include "engine/Errors.h"

namespace Main {

std::string ModuleResource::trustedKey(Settings::TrustedModuleKey());

std::string ModuleResource::NameFor(std::string_view assetPath) {
  const std::string fileName = std::string(assetPath) + ".ab";
  return AMComm::Crc32::ToText(AMComm::Crc32::GetStringCRC32(fileName));
}

std::string ModuleResource::EntryModuleName() { return NameFor(Settings::BundleNameAM()); }

engine::Bytes ModuleResource::Pack(std::span<const std::uint8_t> moduleBytes, std::string_view assetName,
                                   engine::TextArg signingKeyPem) {
  const engine::ArchiveEntry entry{std::string(assetName), engine::AssetKind::RawBytes,
                                   engine::Bytes(moduleBytes.begin(), moduleBytes.end())};
  engine::Bytes archive = engine::WriteArchive(std::span(&entry, 1));
  if (signingKeyPem) archive = engine::SignArchive(archive, *signingKeyPem);
  const std::uint32_t crc = AMComm::Crc32::GetBytesCRC32(std::span<const std::uint8_t>(archive));

  engine::Bytes resource = {'T', 'S', 'P', 'K', 2, 0};
  for (int shift = 0; shift < 32; shift += 8) resource.push_back(static_cast<std::uint8_t>(crc >> shift));
  resource.insert(resource.end(), archive.begin(), archive.end());
  return resource;
}

std::optional<engine::ArchivePublicKey> ModuleResource::TrustedKey() {
  if (trustedKey.empty()) return std::nullopt;
  std::string whyNot;
  if (auto key = engine::ReadArchivePublicKey(trustedKey, &whyNot)) return key;
  throw engine::Error("the trusted module key is unusable: " + whyNot);
}

}  // namespace Main
