/*
 * Stores a picture as 32-bit pixels with colour premultiplied by alpha, red in the lowest byte and
 * alpha in the highest. Colours are premultiplied on the way in by Pack, and GetStraightPixel
 * divides the alpha out again.
 */
#include "engine/render/Framebuffer.h"

#include <algorithm>

#include "Blend.h"

namespace engine::render {

// Negative sizes become 0 and give an empty picture; new pixels start fully transparent.
Framebuffer::Framebuffer(int width, int height)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0u) {}

void Framebuffer::Clear(Color color) { std::fill(pixels_.begin(), pixels_.end(), Pack(color)); }

Color32 Framebuffer::GetPixel(int x, int y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  const std::uint32_t p =
      pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)];
  return {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p >> 16),
          static_cast<std::uint8_t>(p >> 24)};
}

Color32 Framebuffer::GetStraightPixel(int x, int y) const noexcept {
  const Color32 p = GetPixel(x, y);
  // Opaque pixels need no change, and alpha 0 would divide by zero.
  if (p.a == 0 || p.a == 255) return p;
  const auto unpremultiply = [a = p.a](std::uint8_t c) {
    // Adding a / 2 rounds to nearest: 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a));
  };
  return {unpremultiply(p.r), unpremultiply(p.g), unpremultiply(p.b), p.a};
}

std::uint32_t Framebuffer::Pack(Color color) noexcept {
  const Color32 straight(color);
  return Pack(static_cast<std::uint8_t>(blend::MulByte(straight.r, straight.a)),
              static_cast<std::uint8_t>(blend::MulByte(straight.g, straight.a)),
              static_cast<std::uint8_t>(blend::MulByte(straight.b, straight.a)), straight.a);
}

}  // namespace engine::render
