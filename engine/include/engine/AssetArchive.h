// Asset archives opened from bytes in memory.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ArchiveFormat.h"
#include "engine/Asset.h"
#include "engine/Export.h"

namespace engine {

class TESSERA_ENGINE_API AssetArchive final : public Object {
 public:
  /// Opens an archive from bytes; none, with the reason in `whyNot`, when the bytes are not a
  /// well-formed, intact archive (or, with a `trustedKey`, not one signed by that key).
  static Ref<AssetArchive> LoadFromMemory(std::span<const std::uint8_t> bytes, std::string* whyNot = nullptr,
                                          const ArchivePublicKey* trustedKey = nullptr);
  ~AssetArchive() override;

  /// The asset names in stored order.
  std::vector<std::string> GetAllAssetNames() const;
  /// Every asset in stored order; loading again returns the same assets.
  std::vector<Ref<Asset>> LoadAllAssets();
  /// The asset of that name, or none.
  Ref<Asset> LoadAsset(std::string_view name);
  /// Closes the archive; with `unloadAllLoadedObjects` the assets loaded from it are destroyed too,
  /// otherwise they stay valid.
  void Unload(bool unloadAllLoadedObjects);
  /// Archives open now.
  static std::size_t OpenCount();

 private:
  explicit AssetArchive(std::vector<ArchiveEntry> entries);
  Ref<Asset> Materialize(std::size_t index);

  std::vector<ArchiveEntry> entries_;
  std::vector<Ref<Asset>> loaded_;
};

}  // namespace engine
