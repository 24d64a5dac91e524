// Scalar maths in the engine's conventions: single precision, angles in degrees.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

namespace Mathf {

/// Pi, and the factors from degrees to radians and back.
inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI * 2.0f / 360.0f;
inline constexpr float Rad2Deg = 1.0f / Deg2Rad;
/// The smallest positive float (a denormal).
inline constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
/// Positive and negative infinity.
inline constexpr float Infinity = std::numeric_limits<float>::infinity();
inline constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();

/// Absolute value; clears the sign of -0 and NaN too.
constexpr float Abs(float f) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) & 0x7fffffffu); }
/// Absolute value of an int; undefined for INT_MIN, as with std::abs.
constexpr int Abs(int value) { return value < 0 ? -value : value; }
/// Smaller or larger of two values; b when they tie or either is NaN.
constexpr float Min(float a, float b) { return a < b ? a : b; }
constexpr int Min(int a, int b) { return a < b ? a : b; }
constexpr float Max(float a, float b) { return a > b ? a : b; }
constexpr int Max(int a, int b) { return a > b ? a : b; }
/// 1 for zero and positive values, -1 for negative ones.
constexpr float Sign(float f) { return f >= 0.0f ? 1.0f : -1.0f; }

/// value limited to [min, max].
constexpr float Clamp(float value, float min, float max) { return value < min ? min : (value > max ? max : value); }
constexpr int Clamp(int value, int min, int max) { return value < min ? min : (value > max ? max : value); }
constexpr float Clamp01(float value) { return Clamp(value, 0.0f, 1.0f); }

/// Interpolates from a to b with t clamped to [0, 1].
constexpr float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
/// Interpolates, or extrapolates, from a to b.
constexpr float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
/// Where value lies between a and b, clamped to [0, 1]; 0 when a == b.
constexpr float InverseLerp(float a, float b, float value) { return a != b ? Clamp01((value - a) / (b - a)) : 0.0f; }

/// Equal within a millionth of the larger magnitude (or a few denormal steps near zero).
constexpr bool Approximately(float a, float b) {
  return Abs(b - a) < Max(0.000001f * Max(Abs(a), Abs(b)), Epsilon * 8.0f);
}

/// Steps current towards target by at most maxDelta, without overshooting.
constexpr float MoveTowards(float current, float target, float maxDelta) {
  if (Abs(target - current) <= maxDelta) return target;
  return current + Sign(target - current) * maxDelta;
}

/// Largest whole number not above f.
constexpr float Floor(float f) {
  // From 2^23 up every float is whole; NaN and infinities pass through.
  if (!(Abs(f) < 8388608.0f)) return f;
  const auto truncated = static_cast<float>(static_cast<std::int32_t>(f));
  if (truncated == f) return f;
  return truncated > f ? truncated - 1.0f : truncated;
}
/// Smallest whole number not below f.
constexpr float Ceil(float f) { return -Floor(-f); }
/// Nearest whole number; halves go to the even neighbour.
constexpr float Round(float f) {
  if (!(Abs(f) < 8388608.0f)) return f;
  const float down = Floor(f);
  const float fraction = f - down;  // exact for floats below 2^23
  if (fraction != 0.5f) return fraction > 0.5f ? down + 1.0f : down;
  return Floor(down * 0.5f) == down * 0.5f ? down : down + 1.0f;
}

namespace detail {
// Out-of-range and NaN give INT_MIN, as the usual float-to-int instruction does, rather than UB.
constexpr int ToInt(float whole) {
  if (whole >= -2147483648.0f && whole < 2147483648.0f) return static_cast<int>(whole);
  return std::numeric_limits<int>::min();
}
}  // namespace detail

/// Round, Floor and Ceil as an int; NaN and values beyond int give INT_MIN.
constexpr int RoundToInt(float f) { return detail::ToInt(Round(f)); }
constexpr int FloorToInt(float f) { return detail::ToInt(Floor(f)); }
constexpr int CeilToInt(float f) { return detail::ToInt(Ceil(f)); }

/// Wraps t into [0, length]; negative t wraps from the top.
constexpr float Repeat(float t, float length) { return Clamp(t - Floor(t / length) * length, 0.0f, length); }
/// Bounces t between 0 and length.
constexpr float PingPong(float t, float length) {
  t = Repeat(t, length * 2.0f);
  return length - Abs(t - length);
}
/// Hermite interpolation from `from` to `to`, easing in and out; t is clamped.
constexpr float SmoothStep(float from, float to, float t) {
  t = Clamp01(t);
  t = -2.0f * t * t * t + 3.0f * t * t;
  return to * t + from * (1.0f - t);
}
/// Shortest signed turn from current to target, in (-180, 180].
constexpr float DeltaAngle(float current, float target) {
  const float delta = Repeat(target - current, 360.0f);
  return delta > 180.0f ? delta - 360.0f : delta;
}
/// Lerp for angles in degrees, taking the shorter way round.
constexpr float LerpAngle(float a, float b, float t) { return a + DeltaAngle(a, b) * Clamp01(t); }

}  // namespace Mathf

}  // namespace engine
