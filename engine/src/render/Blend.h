// Byte arithmetic on packed premultiplied pixels, shared by the rasterizer's loops, and the row
// loops that apply it to many pixels at once (BlendRows.cpp), in the widest instruction set the
// processor has. Every level computes the same bytes as the scalar functions here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/render/Rasterizer.h"

namespace engine::render::blend {

/// Every channel of a packed pixel times k / 255, rounded to nearest (exact for all bytes).
inline std::uint32_t Scale(std::uint32_t pixel, std::uint32_t k) noexcept {
  std::uint32_t rb = (pixel & 0x00FF00FFu) * k + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * k + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

/// Premultiplied "source over destination".
inline std::uint32_t Over(std::uint32_t src, std::uint32_t dst) noexcept {
  const std::uint32_t alpha = src >> 24;
  if (alpha == 255) return src;
  if (src == 0) return dst;
  return src + Scale(dst, 255 - alpha);
}

/// (a * b) / 255 rounded, for bytes.
inline std::uint32_t MulByte(std::uint32_t a, std::uint32_t b) noexcept {
  const std::uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

/// A run of pixels [x0, x1) on row y.
struct Span {
  int y;
  int x0;
  int x1;
};

/// Row loops of one instruction set. Sources are valid premultiplied pixels (no channel above alpha).
struct RowKernels {
  /// One colour that is neither opaque nor fully transparent over every pixel of the spans, in
  /// a picture whose rows are `stride` pixels apart.
  void (*overSolid)(std::uint32_t* pixels, std::size_t stride, const Span* spans, int count, std::uint32_t colour);
  /// row[i] = source[i] over row[i].
  void (*over)(std::uint32_t* row, const std::uint32_t* source, int count);
};

/// The loops of `level`, lowered to what this processor runs (Best: the widest it has).
const RowKernels& KernelsFor(SimdLevel level) noexcept;
/// The level `level` lowers to on this processor.
SimdLevel Resolve(SimdLevel level) noexcept;

}  // namespace engine::render::blend
