// Colours: linear RGBA with float components, and one byte per component. Equality of float
// colours is approximate; `Equals` compares exactly.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Export.h"
#include "engine/Mathf.h"
#include "engine/Vector.h"

namespace engine {

/// A linear RGBA colour with float components, nominally in [0, 1].
struct TESSERA_ENGINE_API Color {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  /// Opaque black by default; alpha may be left out (opaque).
  constexpr Color() = default;
  constexpr Color(float rValue, float gValue, float bValue, float aValue = 1.0f)
      : r(rValue), g(gValue), b(bValue), a(aValue) {}

  /// Named colours; Yellow is the engine's warmer shade, not pure (1, 1, 0).
  static constexpr Color White() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
  static constexpr Color Black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  static constexpr Color Red() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
  static constexpr Color Green() { return {0.0f, 1.0f, 0.0f, 1.0f}; }
  static constexpr Color Blue() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
  static constexpr Color Clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
  static constexpr Color Gray() { return {0.5f, 0.5f, 0.5f, 1.0f}; }
  static constexpr Color Yellow() { return {1.0f, 0.921568632f, 0.0156862754f, 1.0f}; }
  static constexpr Color Cyan() { return {0.0f, 1.0f, 1.0f, 1.0f}; }
  static constexpr Color Magenta() { return {1.0f, 0.0f, 1.0f, 1.0f}; }

  /// (r, g, b, a) as (x, y, z, w).
  explicit constexpr operator Vector4() const { return {r, g, b, a}; }
  /// Exact comparison; `==` is approximate.
  constexpr bool Equals(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }

  /// Interpolates every component, alpha too, with t clamped to [0, 1], or without clamping.
  static constexpr Color Lerp(Color from, Color to, float t) { return LerpUnclamped(from, to, Mathf::Clamp01(t)); }
  static constexpr Color LerpUnclamped(Color from, Color to, float t) { return from + (to - from) * t; }

  /// Opaque colour from hue, saturation and value in [0, 1]; hue wraps, so 1 is red again.
  static constexpr Color HSVToRGB(float h, float s, float v) {
    const float sector = (h - Mathf::Floor(h)) * 6.0f;
    const int whole = Mathf::FloorToInt(sector);  // NaN gives INT_MIN, which lands on red
    const float f = sector - Mathf::Floor(sector);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    switch (whole) {
      case 1: return Color{q, v, p, 1.0f}.Clamped();
      case 2: return Color{p, v, t, 1.0f}.Clamped();
      case 3: return Color{p, q, v, 1.0f}.Clamped();
      case 4: return Color{t, p, v, 1.0f}.Clamped();
      case 5: return Color{v, p, q, 1.0f}.Clamped();
      default: return Color{v, t, p, 1.0f}.Clamped();  // sector 0, or 6 when h rounds up to 1
    }
  }
  /// Hue in [0, 1), saturation and value of a colour; alpha is ignored. Greys have hue 0.
  static constexpr void RGBToHSV(Color rgb, float& h, float& s, float& v) {
    const float max = Mathf::Max(rgb.r, Mathf::Max(rgb.g, rgb.b));
    const float min = Mathf::Min(rgb.r, Mathf::Min(rgb.g, rgb.b));
    const float delta = max - min;
    v = max;
    s = max > 0.0f ? delta / max : 0.0f;
    if (delta <= 0.0f) {
      h = 0.0f;
      return;
    }
    float sector;
    if (max == rgb.r) {
      sector = (rgb.g - rgb.b) / delta;
    } else if (max == rgb.g) {
      sector = 2.0f + (rgb.b - rgb.r) / delta;
    } else {
      sector = 4.0f + (rgb.r - rgb.g) / delta;
    }
    h = sector / 6.0f;
    if (h < 0.0f) h += 1.0f;
    if (h >= 1.0f) h = 0.0f;
  }

  /// Component-wise sum and difference, alpha included.
  friend constexpr Color operator+(Color x, Color y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
  friend constexpr Color operator-(Color x, Color y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
  /// Component-wise product (tinting).
  friend constexpr Color operator*(Color x, Color y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
  /// Scales every component, alpha included.
  friend constexpr Color operator*(Color c, float d) { return {c.r * d, c.g * d, c.b * d, c.a * d}; }
  friend constexpr Color operator*(float d, Color c) { return c * d; }
  friend constexpr Color operator/(Color c, float d) { return {c.r / d, c.g / d, c.b / d, c.a / d}; }
  /// Equal when the squared distance (alpha included) is below 1e-10.
  friend constexpr bool operator==(Color x, Color y) { return static_cast<Vector4>(x) == static_cast<Vector4>(y); }

 private:
  constexpr Color Clamped() const {
    return {Mathf::Clamp01(r), Mathf::Clamp01(g), Mathf::Clamp01(b), Mathf::Clamp01(a)};
  }
};

/// An RGBA colour with one byte per component.
struct TESSERA_ENGINE_API Color32 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  /// Opaque black by default.
  constexpr Color32() = default;
  /// From the four bytes.
  constexpr Color32(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
      : r(red), g(green), b(blue), a(alpha) {}
  /// Each component clamped to [0, 1] and scaled to the nearest byte, halves to even (NaN gives 0).
  explicit constexpr Color32(const Color& c) : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}

  /// Each byte divided by 255; lossless, so implicit.
  constexpr operator Color() const {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
  }
  /// Exact: bytes compare equal or not.
  friend constexpr bool operator==(const Color32&, const Color32&) = default;

 private:
  static constexpr std::uint8_t ToByte(float component) {
    if (!(component > 0.0f)) return 0;
    return static_cast<std::uint8_t>(Mathf::Round(Mathf::Min(component, 1.0f) * 255.0f));
  }
};

}  // namespace engine
