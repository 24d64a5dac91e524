// Textures: images held in memory as pixel bytes, owned by the engine like every asset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Export.h"
#include "engine/Nullable.h"

namespace engine {

/// How a texture stores its pixels.
enum class TextureFormat { Alpha8, RGB24, RGBA32, ARGB32, BGRA32, RGB565, RGBA4444 };

/// Bytes per pixel of a format.
TESSERA_ENGINE_API int BytesPerPixel(TextureFormat format) noexcept;

/// A 2D texture: a width, a height, a pixel format and the pixel bytes, rows bottom first.
class TESSERA_ENGINE_API Texture2D final : public Asset {
 public:
  /// A new texture owned by the engine, all pixels zero; kept until the engine goes or it is destroyed.
  /// Negative sizes raise an argument-out-of-range error.
  static Ref<Texture2D> Create(std::string name, int width, int height, TextureFormat format = TextureFormat::RGBA32);
  /// Every texture the engine holds in memory, in creation order.
  static std::vector<Ref<Texture2D>> LoadedTextures();

  Texture2D(std::string textureName, int width, int height, TextureFormat format);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  TextureFormat Format() const noexcept { return format_; }
  /// The pixel bytes, width × height × bytes per pixel of them.
  const Bytes& GetRawTextureData() const noexcept { return pixels_; }
  Bytes& GetRawTextureData() noexcept { return pixels_; }
  /// Changes size and format; the pixels become zero.
  void Reinitialize(int width, int height, TextureFormat format);
  /// Decodes a PNG or JPEG image into the texture, which takes the image's size and the RGBA32
  /// format. Bytes that are no such image return false and leave the texture as it was.
  bool LoadImage(BytesArg data);
  /// The texture as a PNG image; RGBA32, RGB24 and Alpha8 textures only, others raise an engine::Error.
  Bytes EncodeToPNG() const;
  /// The texture as a JPEG image of `quality` 1 to 100, alpha dropped; the formats of EncodeToPNG.
  Bytes EncodeToJPG(int quality = 75) const;
  /// Bytes the texture occupies in memory.
  std::int64_t MemorySize() const noexcept { return static_cast<std::int64_t>(pixels_.size()); }

 private:
  int width_ = 0;
  int height_ = 0;
  TextureFormat format_ = TextureFormat::RGBA32;
  Bytes pixels_;
};

}  // namespace engine
