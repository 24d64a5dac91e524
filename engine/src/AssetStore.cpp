#include "AssetStore.h"

#include <algorithm>

namespace engine {

void AssetStore::DestroyNow(Object& asset) {
  // The caches need no update: a destroyed asset's handle reads as none, which they take for a miss.
  auto it = std::find_if(assets.begin(), assets.end(), [&](const auto& owned) { return owned.get() == &asset; });
  if (it != assets.end()) assets.erase(it);
}

}  // namespace engine
