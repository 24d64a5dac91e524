// Built-in resources: assets shipped in the app's resource folder, looked up by name.
#pragma once

#include <string_view>

#include "engine/Asset.h"

namespace engine {

class Resources {
 public:
  /// The raw-byte resource of that name (the file "<name>.bytes" in the resource folder), or
  /// none. Names are relative and stay inside the folder; repeated loads return the same asset.
  static Ref<RawBytesAsset> LoadBytes(std::string_view name);
  /// Destroys a loaded resource asset, so the next load reads it again.
  static void UnloadAsset(Asset& asset);
};

}  // namespace engine
