// Built-in resources: assets shipped in the app's resource folder, looked up by name.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "engine/Asset.h"
#include "engine/Export.h"
#include "engine/Texture.h"

namespace engine {

class TESSERA_ENGINE_API Resources {
 public:
  /// The raw-byte resource of that name (the file "<name>.bytes" in the resource folder), or
  /// none. Names are relative and stay inside the folder; repeated loads return the same asset. A
  /// file larger than `largest` bytes is none, and is not read.
  static Ref<RawBytesAsset> LoadBytes(std::string_view name,
                                      std::uint64_t largest = std::numeric_limits<std::uint64_t>::max());
  /// The texture resource of that name (the image "<name>.png" or "<name>.jpg" in the resource
  /// folder, decoded), or none when there is no such image or it does not decode. Repeated loads
  /// return the same texture.
  static Ref<Texture2D> LoadTexture(std::string_view name);
  /// Destroys a loaded resource asset, so the next load reads it again.
  static void UnloadAsset(Asset& asset);
};

}  // namespace engine
