// Filling convex polygons into a framebuffer: solid, textured through a projective map, or by a
// coverage mask (glyphs). Coordinates are framebuffer pixels from the top-left corner.
#pragma once

#include <cstdint>
#include <span>

#include "engine/Color.h"
#include "engine/Export.h"
#include "engine/Texture.h"
#include "engine/Vector.h"
#include "engine/render/Framebuffer.h"

namespace engine::render {

/// A half-open pixel rectangle [x0, x1) × [y0, y1).
struct TESSERA_ENGINE_API PixelRect {
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool Empty() const noexcept { return x1 <= x0 || y1 <= y0; }
  /// The overlap of two rectangles (empty when they do not meet).
  PixelRect Intersect(const PixelRect& other) const noexcept;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

/// The pixels of a texture as the rasterizer samples them (rows bottom first, as the texture stores them).
struct TESSERA_ENGINE_API TextureView {
  const std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  TextureFormat format = TextureFormat::RGBA32;

  /// A view of a texture's bytes; empty when the byte count does not match its size.
  static TextureView Of(const Texture2D& texture);
  bool Valid() const noexcept { return pixels != nullptr && width > 0 && height > 0; }
};

/// A plane-to-plane projective map (3 × 3, row-major) sending points (x, y) to (X / W, Y / W).
struct TESSERA_ENGINE_API Projective {
  double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  /// The map of the unit square's corners (0,0), (1,0), (1,1), (0,1) onto four points in order.
  static Projective SquareToQuad(const Vector2 (&corners)[4]);
  /// The inverse map; the identity when this one is singular.
  Projective Inverse() const;
  Vector2 Apply(Vector2 point) const;
};

/// Instruction sets the blending loops may use, narrowest first; every level draws the same pixels.
enum class SimdLevel { Scalar, Sse2, Avx2, Best };

/// The widest level this processor runs (Scalar off x86-64).
TESSERA_ENGINE_API SimdLevel DetectedSimdLevel() noexcept;

/// How a rasterizer draws. Every choice gives the same pixels; they exist to compare the paths.
struct TESSERA_ENGINE_API RasterOptions {
  /// Blending loops: the widest this processor has, or a narrower level.
  SimdLevel simd = SimdLevel::Best;
  /// Affine and one-colour textures by their own loops; false sends every texture through the
  /// projective per-pixel loop.
  bool fastPaths = true;
};

/// Draws into one framebuffer, inside a clip rectangle.
class TESSERA_ENGINE_API Rasterizer {
 public:
  explicit Rasterizer(Framebuffer& target, RasterOptions options = {});

  /// Limits drawing to a rectangle (clamped to the framebuffer).
  void SetClip(PixelRect clip);
  PixelRect Clip() const noexcept { return clip_; }
  /// The whole framebuffer.
  PixelRect Bounds() const noexcept { return {0, 0, target_.Width(), target_.Height()}; }

  /// Blends a convex polygon of one premultiplied colour over the picture.
  void FillPolygon(std::span<const Vector2> polygon, std::uint32_t premultiplied);
  /// Blends a convex polygon whose pixels sample `texture` (nearest texel) at the UV that
  /// `screenToUv` gives for their centres, tinted by `tint` (straight alpha).
  void FillPolygonTextured(std::span<const Vector2> polygon, const TextureView& texture, const Projective& screenToUv,
                           Color tint);
  /// Blends a colour through an 8-bit coverage mask whose top-left pixel lands on (x, y).
  void BlendMask(int x, int y, const std::uint8_t* coverage, int width, int height, int stride,
                 std::uint32_t premultiplied);
  /// Sets every pixel inside the clip to one premultiplied colour.
  void Fill(std::uint32_t premultiplied);

 private:
  template <class SpanFunction>
  void ForEachSpan(std::span<const Vector2> polygon, SpanFunction&& span);
  void FillSpans(std::span<const Vector2> polygon, std::uint32_t premultiplied);

  Framebuffer& target_;
  PixelRect clip_;
  RasterOptions options_;
};

}  // namespace engine::render
