#include "AssetStore.h"

namespace engine {

void AssetStore::DestroyNow(Object& asset) {
  // The caches need no update: a destroyed asset's handle reads as none, which they take for a miss.
  const auto found = slots.find(&asset);
  if (found == slots.end()) return;
  const std::size_t slot = found->second;
  slots.erase(found);
  // Out of the list before it goes: its destructor may destroy other assets.
  std::unique_ptr<Object> doomed = std::move(assets[slot]);
  ++destroyedAssets;
  if (destroyedAssets * 2 > assets.size()) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < assets.size(); ++i) {
      if (!assets[i]) continue;
      slots[assets[i].get()] = kept;
      if (kept != i) assets[kept] = std::move(assets[i]);
      ++kept;
    }
    assets.resize(kept);
    destroyedAssets = 0;
  }
  doomed.reset();
}

void AssetStore::Clear() {
  slots.clear();
  assets.clear();
  destroyedAssets = 0;
}

}  // namespace engine
