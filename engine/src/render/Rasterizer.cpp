// Scanline filling of convex polygons.
//
// Coverage: a pixel belongs to a polygon when its centre (x + 0.5, y + 0.5) lies inside, with
// left and top edges inside and right and bottom edges outside (half-open on both axes). Two
// polygons that share an edge therefore cover each pixel along it exactly once, and a polygon
// covers only whole pixels: there is no anti-aliasing.
// Alpha: the framebuffer holds premultiplied colour and every draw is "source over"; textures and
// tints are straight alpha and are premultiplied as they are sampled.
#include "engine/render/Rasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "Blend.h"

namespace engine::render {

PixelRect PixelRect::Intersect(const PixelRect& other) const noexcept {
  PixelRect r{std::max(x0, other.x0), std::max(y0, other.y0), std::min(x1, other.x1), std::min(y1, other.y1)};
  if (r.Empty()) return {};
  return r;
}

TextureView TextureView::Of(const Texture2D& texture) {
  const auto& bytes = texture.GetRawTextureData();
  const auto expected = static_cast<std::size_t>(texture.Width()) * static_cast<std::size_t>(texture.Height()) *
                        static_cast<std::size_t>(BytesPerPixel(texture.Format()));
  if (bytes.size() != expected || expected == 0) return {};
  return {bytes.data(), texture.Width(), texture.Height(), texture.Format()};
}

Projective Projective::SquareToQuad(const Vector2 (&p)[4]) {
  const double sx = double(p[0].x) - p[1].x + p[2].x - p[3].x;
  const double sy = double(p[0].y) - p[1].y + p[2].y - p[3].y;
  Projective map;
  double g = 0, h = 0;
  if (std::abs(sx) > 1e-9 || std::abs(sy) > 1e-9) {
    const double dx1 = double(p[1].x) - p[2].x, dx2 = double(p[3].x) - p[2].x;
    const double dy1 = double(p[1].y) - p[2].y, dy2 = double(p[3].y) - p[2].y;
    const double det = dx1 * dy2 - dx2 * dy1;
    if (det != 0) {
      g = (sx * dy2 - dx2 * sy) / det;
      h = (dx1 * sy - sx * dy1) / det;
    }
  }
  map.m[0] = p[1].x - double(p[0].x) + g * p[1].x;
  map.m[1] = p[3].x - double(p[0].x) + h * p[3].x;
  map.m[2] = p[0].x;
  map.m[3] = p[1].y - double(p[0].y) + g * p[1].y;
  map.m[4] = p[3].y - double(p[0].y) + h * p[3].y;
  map.m[5] = p[0].y;
  map.m[6] = g;
  map.m[7] = h;
  map.m[8] = 1;
  return map;
}

Projective Projective::Inverse() const {
  const double* a = m;
  const double c0 = a[4] * a[8] - a[5] * a[7];
  const double c1 = a[5] * a[6] - a[3] * a[8];
  const double c2 = a[3] * a[7] - a[4] * a[6];
  const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
  if (det == 0 || !std::isfinite(det)) return {};
  Projective inv;
  inv.m[0] = c0 / det;
  inv.m[1] = (a[2] * a[7] - a[1] * a[8]) / det;
  inv.m[2] = (a[1] * a[5] - a[2] * a[4]) / det;
  inv.m[3] = c1 / det;
  inv.m[4] = (a[0] * a[8] - a[2] * a[6]) / det;
  inv.m[5] = (a[2] * a[3] - a[0] * a[5]) / det;
  inv.m[6] = c2 / det;
  inv.m[7] = (a[1] * a[6] - a[0] * a[7]) / det;
  inv.m[8] = (a[0] * a[4] - a[1] * a[3]) / det;
  return inv;
}

Vector2 Projective::Apply(Vector2 point) const {
  const double w = m[6] * point.x + m[7] * point.y + m[8];
  return {static_cast<float>((m[0] * point.x + m[1] * point.y + m[2]) / w),
          static_cast<float>((m[3] * point.x + m[4] * point.y + m[5]) / w)};
}

Rasterizer::Rasterizer(Framebuffer& target, RasterOptions options)
    : target_(target), clip_(Bounds()), options_(options) {}

void Rasterizer::SetClip(PixelRect clip) { clip_ = clip.Intersect(Bounds()); }

namespace {

/// A polygon edge that is not horizontal: it crosses the rows whose centres lie in [top, bottom).
struct Edge {
  float top;
  float bottom;
  float x;      // at `top`
  float slope;  // x per row
};

/// std::ceil for finite values well inside the range of int, without a library call.
int Ceil(float value) {
  const int truncated = static_cast<int>(value);
  return static_cast<float>(truncated) < value ? truncated + 1 : truncated;
}

}  // namespace

namespace {

/// Sorts a chain of edges by their tops (chains are short) and tells whether they follow one
/// another without gap or overlap from `top` to `bottom`.
bool SortChain(Edge* edges, std::size_t count, float top, float bottom) {
  for (std::size_t i = 1; i < count; ++i)
    for (std::size_t j = i; j > 0 && edges[j].top < edges[j - 1].top; --j) std::swap(edges[j], edges[j - 1]);
  if (count == 0 || edges[0].top != top || edges[count - 1].bottom != bottom) return false;
  for (std::size_t i = 1; i < count; ++i)
    if (edges[i].top != edges[i - 1].bottom) return false;
  return true;
}

}  // namespace

// Each row is computed from the edges alone, never stepped from the row above, so a row has the
// same span whichever band or clip it is drawn in. A polygon whose downward and upward edges each
// form one unbroken chain from its top to its bottom (every convex one) has one edge of each chain
// on every row, so the row's span comes from those two edges; any other falls back to trying every
// edge on every row, which gives the same spans for chains and the outermost crossings otherwise.
template <class SpanFunction>
void Rasterizer::ForEachSpan(std::span<const Vector2> polygon, SpanFunction&& span) {
  if (polygon.size() < 3 || clip_.Empty()) return;
  float top = polygon[0].y, bottom = polygon[0].y;
  for (const Vector2& p : polygon) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  // Clamped in float first, so far-away vertices never overflow the conversion to int.
  const auto lo = static_cast<float>(clip_.y0), hi = static_cast<float>(clip_.y1);
  const int y0 = Ceil(std::clamp(top - 0.5f, lo, hi));
  const int y1 = Ceil(std::clamp(bottom - 0.5f, lo, hi));
  if (y0 >= y1) return;

  constexpr std::size_t kInline = 8;
  Edge inlineEdges[kInline];
  std::vector<Edge> manyEdges;
  const std::size_t n = polygon.size();
  Edge* edges = inlineEdges;
  if (n > kInline) {
    manyEdges.resize(n);
    edges = manyEdges.data();
  }
  std::size_t downs = 0;
  for (std::size_t i = 0; i < n; ++i) downs += polygon[i].y < polygon[(i + 1) % n].y ? 1 : 0;
  std::size_t down = 0, up = downs;
  for (std::size_t i = 0; i < n; ++i) {
    Vector2 a = polygon[i], b = polygon[(i + 1) % n];
    if (a.y == b.y) continue;
    const bool goesDown = a.y < b.y;
    // The same edge of two polygons is always taken from its upper end, so both agree on it.
    if (!goesDown) std::swap(a, b);
    edges[goesDown ? down++ : up++] = {a.y, b.y, a.x, (b.x - a.x) / (b.y - a.y)};
  }
  const std::size_t count = up;
  const auto crossing = [](const Edge& e, float yc) { return e.x + (yc - e.top) * e.slope; };
  const auto left = static_cast<float>(clip_.x0), right = static_cast<float>(clip_.x1);
  const auto emit = [&](int y, float xl, float xr) {
    if (!(xl < xr)) return;
    const int x0 = Ceil(std::clamp(xl - 0.5f, left, right));
    const int x1 = Ceil(std::clamp(xr - 0.5f, left, right));
    if (x0 < x1) span(y, x0, x1);
  };

  if (SortChain(edges, downs, top, bottom) && SortChain(edges + downs, count - downs, top, bottom)) {
    const Edge* a = edges;
    const Edge* b = edges + downs;
    for (int y = y0; y < y1; ++y) {
      const float yc = static_cast<float>(y) + 0.5f;
      while (yc >= a->bottom) ++a;
      while (yc >= b->bottom) ++b;
      const float xa = crossing(*a, yc), xb = crossing(*b, yc);
      emit(y, std::min(xa, xb), std::max(xa, xb));
    }
    return;
  }
  for (int y = y0; y < y1; ++y) {
    const float yc = static_cast<float>(y) + 0.5f;
    float xl = std::numeric_limits<float>::infinity(), xr = -xl;
    for (std::size_t i = 0; i < count; ++i) {
      const Edge& e = edges[i];
      if (yc < e.top || yc >= e.bottom) continue;
      const float x = crossing(e, yc);
      xl = std::min(xl, x);
      xr = std::max(xr, x);
    }
    emit(y, xl, xr);
  }
}

void Rasterizer::FillPolygon(std::span<const Vector2> polygon, std::uint32_t premultiplied) {
  if (premultiplied == 0) return;
  FillSpans(polygon, premultiplied);
}

void Rasterizer::FillSpans(std::span<const Vector2> polygon, std::uint32_t premultiplied) {
  std::uint32_t* pixels = target_.Pixels();
  const auto stride = static_cast<std::size_t>(target_.Width());
  if (premultiplied >> 24 == 255) {
    ForEachSpan(polygon, [&](int y, int x0, int x1) {
      std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
      std::fill(row + x0, row + x1, premultiplied);
    });
    return;
  }
  // Spans are gathered and blended in batches: the edge arithmetic of many rows then overlaps,
  // and the blending loop is entered once per batch.
  const auto overSolid = blend::KernelsFor(options_.simd).overSolid;
  constexpr int kBatch = 64;
  blend::Span spans[kBatch];
  int count = 0;
  ForEachSpan(polygon, [&](int y, int x0, int x1) {
    spans[count++] = {y, x0, x1};
    if (count == kBatch) {
      overSolid(pixels, stride, spans, count, premultiplied);
      count = 0;
    }
  });
  if (count > 0) overSolid(pixels, stride, spans, count, premultiplied);
}

void Rasterizer::Fill(std::uint32_t premultiplied) {
  std::uint32_t* pixels = target_.Pixels();
  const auto stride = static_cast<std::size_t>(target_.Width());
  for (int y = clip_.y0; y < clip_.y1; ++y) {
    std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    std::fill(row + clip_.x0, row + clip_.x1, premultiplied);
  }
}

namespace {

/// A texel as a premultiplied packed pixel.
std::uint32_t Texel(const TextureView& t, int x, int y) {
  const std::size_t index =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x);
  std::uint32_t r = 255, g = 255, b = 255, a = 255;
  switch (t.format) {
    case TextureFormat::Alpha8: a = t.pixels[index]; break;
    case TextureFormat::RGB24: {
      const std::uint8_t* p = t.pixels + index * 3;
      r = p[0], g = p[1], b = p[2];
      break;
    }
    case TextureFormat::RGBA32: {
      const std::uint8_t* p = t.pixels + index * 4;
      r = p[0], g = p[1], b = p[2], a = p[3];
      break;
    }
    case TextureFormat::ARGB32: {
      const std::uint8_t* p = t.pixels + index * 4;
      a = p[0], r = p[1], g = p[2], b = p[3];
      break;
    }
    case TextureFormat::BGRA32: {
      const std::uint8_t* p = t.pixels + index * 4;
      b = p[0], g = p[1], r = p[2], a = p[3];
      break;
    }
    case TextureFormat::RGB565: {
      const std::uint32_t v = t.pixels[index * 2] | static_cast<std::uint32_t>(t.pixels[index * 2 + 1]) << 8;
      r = ((v >> 11) & 31) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
      break;
    }
    case TextureFormat::RGBA4444: {
      const std::uint32_t v = t.pixels[index * 2] | static_cast<std::uint32_t>(t.pixels[index * 2 + 1]) << 8;
      r = ((v >> 12) & 15) * 17, g = ((v >> 8) & 15) * 17, b = ((v >> 4) & 15) * 17, a = (v & 15) * 17;
      break;
    }
  }
  if (a != 255) r = blend::MulByte(r, a), g = blend::MulByte(g, a), b = blend::MulByte(b, a);
  return r | g << 8 | b << 16 | a << 24;
}

/// The texel index for a texture coordinate times the texture's size: the floor, clamped to the
/// texture (NaN reads as 0). Truncation is the floor here, as only positive values reach it.
int TexelIndex(double scaled, double size, int last) {
  return scaled >= size ? last : scaled > 0 ? static_cast<int>(scaled) : 0;
}

/// Whether every texel has the same bytes. Scanning stops at the first difference, and is tried
/// only where it costs no more than sampling the polygon would.
bool OneColour(const TextureView& t, double coveredPixels) {
  const auto texels = static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height);
  if (static_cast<double>(texels) > std::max(coveredPixels, 64.0)) return false;
  const auto size = static_cast<std::size_t>(BytesPerPixel(t.format));
  for (std::size_t i = 1; i < texels; ++i)
    if (!std::equal(t.pixels, t.pixels + size, t.pixels + i * size)) return false;
  return true;
}

}  // namespace

void Rasterizer::FillPolygonTextured(std::span<const Vector2> polygon, const TextureView& texture,
                                     const Projective& screenToUv, Color tint) {
  if (!texture.Valid()) return;
  const Color32 t(tint);
  const std::uint32_t ta = t.a;
  if (ta == 0) return;
  // The tint, premultiplied, as per-channel factors out of 255.
  const std::uint32_t fr = blend::MulByte(t.r, ta), fg = blend::MulByte(t.g, ta), fb = blend::MulByte(t.b, ta);
  const bool plain = fr == 255 && fg == 255 && fb == 255 && ta == 255;
  const auto tinted = [&](std::uint32_t texel) {
    if (plain) return texel;
    return blend::MulByte(texel & 255, fr) | blend::MulByte((texel >> 8) & 255, fg) << 8 |
           blend::MulByte((texel >> 16) & 255, fb) << 16 | blend::MulByte(texel >> 24, ta) << 24;
  };
  const double* m = screenToUv.m;
  const bool affine = m[6] == 0 && m[7] == 0 && m[8] == 1;
  if (options_.fastPaths && polygon.size() >= 3) {
    float x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
    for (const Vector2& p : polygon)
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    const double covered = std::max(0.0, std::min<double>(x1, clip_.x1) - std::max<double>(x0, clip_.x0)) *
                           std::max(0.0, std::min<double>(y1, clip_.y1) - std::max<double>(y0, clip_.y0));
    if (OneColour(texture, covered)) {
      const std::uint32_t colour = tinted(Texel(texture, 0, 0));
      if (colour != 0) FillSpans(polygon, colour);
      return;
    }
  }

  std::uint32_t* pixels = target_.Pixels();
  const auto stride = static_cast<std::size_t>(target_.Width());
  const auto over = blend::KernelsFor(options_.simd).over;
  const double width = texture.width, height = texture.height;
  const int lastX = texture.width - 1, lastY = texture.height - 1;
  constexpr int kChunk = 64;
  std::uint32_t texels[kChunk];
  ForEachSpan(polygon, [&](int y, int x0, int x1) {
    std::uint32_t* row = pixels + static_cast<std::size_t>(y) * stride;
    const double px = x0 + 0.5, py = y + 0.5;
    double u = m[0] * px + m[1] * py + m[2];
    double v = m[3] * px + m[4] * py + m[5];
    double w = m[6] * px + m[7] * py + m[8];
    for (int begin = x0; begin < x1; begin += kChunk) {
      const int count = std::min(kChunk, x1 - begin);
      if (affine && options_.fastPaths) {
        // w is 1 throughout, so u / w is u itself: the same texels without the divisions.
        for (int i = 0; i < count; ++i, u += m[0], v += m[3])
          texels[i] =
              tinted(Texel(texture, TexelIndex(u * width, width, lastX), TexelIndex(v * height, height, lastY)));
      } else {
        for (int i = 0; i < count; ++i, u += m[0], v += m[3], w += m[6])
          texels[i] = tinted(
              Texel(texture, TexelIndex(u / w * width, width, lastX), TexelIndex(v / w * height, height, lastY)));
      }
      over(row + begin, texels, count);
    }
  });
}

void Rasterizer::BlendMask(int x, int y, const std::uint8_t* coverage, int width, int height, int stride,
                           std::uint32_t premultiplied) {
  const PixelRect area = PixelRect{x, y, x + width, y + height}.Intersect(clip_);
  if (area.Empty() || premultiplied == 0) return;
  std::uint32_t* pixels = target_.Pixels();
  const auto fbStride = static_cast<std::size_t>(target_.Width());
  const auto over = blend::KernelsFor(options_.simd).over;
  constexpr int kChunk = 64;
  std::uint32_t sources[kChunk];
  for (int row = area.y0; row < area.y1; ++row) {
    const std::uint8_t* mask = coverage + static_cast<std::ptrdiff_t>(row - y) * stride;
    std::uint32_t* out = pixels + static_cast<std::size_t>(row) * fbStride;
    for (int begin = area.x0; begin < area.x1; begin += kChunk) {
      const int count = std::min(kChunk, area.x1 - begin);
      // Coverage 0 scales the colour to nothing, and nothing over a pixel leaves it as it was.
      for (int i = 0; i < count; ++i) {
        const std::uint32_t k = mask[begin + i - x];
        sources[i] = k == 255 ? premultiplied : blend::Scale(premultiplied, k);
      }
      over(out + begin, sources, count);
    }
  }
}

}  // namespace engine::render
