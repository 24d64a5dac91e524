// Assets: engine objects that are not in a scene, loaded from resources or archives.
#pragma once

#include <string>
#include <vector>

#include "engine/Export.h"
#include "engine/Nullable.h"
#include "engine/Object.h"

namespace engine {

/// Base of every asset.
class TESSERA_ENGINE_API Asset : public Object {
 public:
  explicit Asset(std::string assetName) : name(std::move(assetName)) {}
  std::string name;
};

/// A raw-byte asset.
class TESSERA_ENGINE_API RawBytesAsset final : public Asset {
 public:
  RawBytesAsset(std::string assetName, Bytes content) : Asset(std::move(assetName)), bytes(std::move(content)) {}
  Bytes bytes;

  /// Every raw-byte asset alive now, oldest first.
  static std::vector<Ref<RawBytesAsset>> LoadedAssets();
};

}  // namespace engine
