/*
 * Sizes and allocates the pixel storage of 2D textures and hands new ones to the current asset
 * store. The constructor goes through Reinitialize, so both share one size check.
 */
#include "engine/Texture.h"

#include "AssetStore.h"

namespace engine {
namespace {

std::size_t PixelBytes(int width, int height, TextureFormat format) {
  if (width < 0) throw ArgumentOutOfRangeError("width", "A texture's width cannot be negative.");
  if (height < 0) throw ArgumentOutOfRangeError("height", "A texture's height cannot be negative.");
  // Each factor is widened before multiplying, so the product isn't formed in int: 32768 x 32768
  // at 4 bytes is 4294967296, beyond a 32-bit int.
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
         static_cast<std::size_t>(BytesPerPixel(format));
}

}  // namespace

int BytesPerPixel(TextureFormat format) noexcept {
  switch (format) {
    case TextureFormat::Alpha8: return 1;
    case TextureFormat::RGB565:
    case TextureFormat::RGBA4444: return 2;
    case TextureFormat::RGB24: return 3;
    case TextureFormat::RGBA32:
    case TextureFormat::ARGB32:
    case TextureFormat::BGRA32: return 4;
  }
  return 4;
}

Texture2D::Texture2D(std::string textureName, int width, int height, TextureFormat format)
    : Asset(std::move(textureName)) {
  Reinitialize(width, height, format);
}

void Texture2D::Reinitialize(int width, int height, TextureFormat format) {
  // The new buffer is made before any field changes: a negative size or failed allocation throws
  // with the old texture intact.
  Bytes pixels(PixelBytes(width, height, format));
  width_ = width;
  height_ = height;
  format_ = format;
  pixels_ = std::move(pixels);
}

Ref<Texture2D> Texture2D::Create(std::string name, int width, int height, TextureFormat format) {
  return CurrentAssets().Adopt(std::make_unique<Texture2D>(std::move(name), width, height, format));
}

std::vector<Ref<Texture2D>> Texture2D::LoadedTextures() { return CurrentAssets().Live<Texture2D>(); }

}  // namespace engine
