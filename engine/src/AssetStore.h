// The assets one engine owns, and the caches of those loaded by name.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/Asset.h"
#include "engine/Texture.h"

namespace engine {

struct AssetStore {
  // In creation order; a destroyed asset leaves a null entry until enough have gone for a pass
  // that drops them to cost no more than their destruction did.
  std::vector<std::unique_ptr<Object>> assets;
  std::unordered_map<const Object*, std::size_t> slots;  // each live asset's index in `assets`
  std::size_t destroyedAssets = 0;                       // null entries in `assets`
  // A destroyed asset's handle reads as none, which the caches take for a miss.
  std::map<std::string, Ref<RawBytesAsset>, std::less<>> resourceCache;
  std::map<std::string, Ref<Texture2D>, std::less<>> textureCache;

  /// Takes ownership of a new asset and hands back its handle.
  template <class T>
  Ref<T> Adopt(std::unique_ptr<T> asset) {
    Ref<T> ref(asset.get());
    assets.push_back(std::move(asset));
    slots.emplace(ref.Get(), assets.size() - 1);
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
  /// Destroys an asset at once (nothing when it is not one of these).
  void DestroyNow(Object& asset);
  /// Destroys every asset.
  void Clear();
};

/// The current engine's assets; raises a null-reference error when there is no engine.
AssetStore& CurrentAssets();

}  // namespace engine
