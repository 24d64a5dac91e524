// The assets one engine owns, and the caches of those loaded by name.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Texture.h"

namespace engine {

struct AssetStore {
  // In creation order.
  std::vector<std::unique_ptr<Object>> assets;
  // A destroyed asset's handle reads as none, which the caches take for a miss.
  std::map<std::string, Ref<RawBytesAsset>, std::less<>> resourceCache;
  std::map<std::string, Ref<Texture2D>, std::less<>> textureCache;

  /// Takes ownership of a new asset and hands back its handle.
  template <class T>
  Ref<T> Adopt(std::unique_ptr<T> asset) {
    Ref<T> ref(asset.get());
    assets.push_back(std::move(asset));
    return ref;
  }
  /// The live assets of one type, in creation order.
  template <class T>
  std::vector<Ref<T>> Live() const {
    std::vector<Ref<T>> found;
    for (const auto& asset : assets)
      if (auto* typed = dynamic_cast<T*>(asset.get()); typed != nullptr && typed->IsAlive()) found.emplace_back(typed);
    return found;
  }
  void DestroyNow(Object& asset);
};

/// The current engine's assets; raises a null-reference error when there is no engine.
AssetStore& CurrentAssets();

}  // namespace engine
