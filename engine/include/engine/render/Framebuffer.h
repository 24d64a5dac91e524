// The picture the renderer draws into: premultiplied RGBA, one byte per channel, rows top first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Color.h"
#include "engine/Export.h"

namespace engine::render {

/// A width × height RGBA image with premultiplied alpha; row 0 is the top of the screen.
class TESSERA_ENGINE_API Framebuffer {
 public:
  /// A black, transparent picture; negative sizes read as 0.
  Framebuffer(int width, int height);

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  /// The pixels, row after row from the top; each is r | g << 8 | b << 16 | a << 24 (bytes R, G, B, A in memory).
  std::uint32_t* Pixels() noexcept { return pixels_.data(); }
  const std::uint32_t* Pixels() const noexcept { return pixels_.data(); }
  /// The pixel bytes, R G B A each, premultiplied.
  const std::uint8_t* Bytes() const noexcept { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }

  /// Fills every pixel with a colour (premultiplied on the way in).
  void Clear(Color color);
  /// The pixel at (x, y) from the top-left corner as stored (premultiplied); out of range gives transparent black.
  Color32 GetPixel(int x, int y) const noexcept;
  /// The pixel at (x, y) with its alpha divided out again.
  Color32 GetStraightPixel(int x, int y) const noexcept;

  /// A colour's premultiplied 32-bit form.
  static std::uint32_t Pack(Color color) noexcept;
  /// Four premultiplied bytes in the stored order.
  static constexpr std::uint32_t Pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
    return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(a) << 24;
  }

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace engine::render
