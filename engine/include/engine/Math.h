// Vectors, rotations, colours and matrices in the engine's conventions: single precision, a
// left-handed Y-up space (forward +z, up +y, right +x), angles in degrees. A quaternion is (x, y, z, w)
// and q1 * q2 applies q2 first. Euler angles apply z, then x, then y: Euler(x, y, z) = Qy * Qx * Qz.
// Matrices are column-major and act on column vectors.
//
// Equality of vectors, colours and quaternions is approximate, as game code expects; `Equals`
// compares exactly.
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

struct Vector3;
struct Vector4;

/// A 2D vector or point.
struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  /// Zero by default.
  constexpr Vector2() = default;
  constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

  /// The zero and all-ones vectors and the unit directions.
  static constexpr Vector2 Zero() { return {0.0f, 0.0f}; }
  static constexpr Vector2 One() { return {1.0f, 1.0f}; }
  static constexpr Vector2 Up() { return {0.0f, 1.0f}; }
  static constexpr Vector2 Down() { return {0.0f, -1.0f}; }
  static constexpr Vector2 Left() { return {-1.0f, 0.0f}; }
  static constexpr Vector2 Right() { return {1.0f, 0.0f}; }

  /// z becomes 0.
  explicit constexpr operator Vector3() const;

  /// Squared length: cheaper than Magnitude() for comparisons.
  constexpr float SqrMagnitude() const { return x * x + y * y; }
  /// Length.
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  /// Unit vector in the same direction, or zero when the vector is too short to have one.
  Vector2 Normalized() const {
    const float magnitude = Magnitude();
    return magnitude > 1e-5f ? Vector2{x / magnitude, y / magnitude} : Zero();
  }
  /// Replaces the vector by Normalized().
  void Normalize() { *this = Normalized(); }
  /// Exact comparison; `==` is approximate.
  constexpr bool Equals(const Vector2& other) const { return x == other.x && y == other.y; }

  /// Dot product.
  static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  /// Distance between two points.
  static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
  /// Component-wise product.
  static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  /// Interpolates with t clamped to [0, 1], or without clamping.
  static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static constexpr Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
  /// Moves current towards target by at most maxDistanceDelta, without overshooting.
  static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDistanceDelta) {
    const Vector2 toTarget = target - current;
    const float sqrDistance = toTarget.SqrMagnitude();
    if (sqrDistance == 0.0f || (maxDistanceDelta >= 0.0f && sqrDistance <= maxDistanceDelta * maxDistanceDelta)) {
      return target;
    }
    return current + toTarget / std::sqrt(sqrDistance) * maxDistanceDelta;
  }

  /// Component-wise sum and difference, negation, scaling by a number.
  friend constexpr Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vector2 operator-(Vector2 v) { return {-v.x, -v.y}; }
  friend constexpr Vector2 operator*(Vector2 v, float d) { return {v.x * d, v.y * d}; }
  friend constexpr Vector2 operator*(float d, Vector2 v) { return {v.x * d, v.y * d}; }
  friend constexpr Vector2 operator/(Vector2 v, float d) { return {v.x / d, v.y / d}; }
  constexpr Vector2& operator+=(Vector2 v) { return *this = *this + v; }
  constexpr Vector2& operator-=(Vector2 v) { return *this = *this - v; }
  constexpr Vector2& operator*=(float d) { return *this = *this * d; }
  constexpr Vector2& operator/=(float d) { return *this = *this / d; }
  /// Equal when the squared distance is below 1e-10.
  friend constexpr bool operator==(Vector2 a, Vector2 b) { return (a - b).SqrMagnitude() < 1e-10f; }
};

/// A 3D vector, point or direction.
struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  /// Zero by default; z may be left out.
  constexpr Vector3() = default;
  constexpr Vector3(float xValue, float yValue, float zValue = 0.0f) : x(xValue), y(yValue), z(zValue) {}

  /// The zero and all-ones vectors and the unit directions.
  static constexpr Vector3 Zero() { return {0.0f, 0.0f, 0.0f}; }
  static constexpr Vector3 One() { return {1.0f, 1.0f, 1.0f}; }
  static constexpr Vector3 Up() { return {0.0f, 1.0f, 0.0f}; }
  static constexpr Vector3 Down() { return {0.0f, -1.0f, 0.0f}; }
  static constexpr Vector3 Left() { return {-1.0f, 0.0f, 0.0f}; }
  static constexpr Vector3 Right() { return {1.0f, 0.0f, 0.0f}; }
  static constexpr Vector3 Forward() { return {0.0f, 0.0f, 1.0f}; }
  static constexpr Vector3 Back() { return {0.0f, 0.0f, -1.0f}; }

  /// Drops z.
  explicit constexpr operator Vector2() const { return {x, y}; }
  /// w becomes 0.
  explicit constexpr operator Vector4() const;

  /// Squared length: cheaper than Magnitude() for comparisons.
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  /// Length.
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  /// Unit vector in the same direction, or zero when the vector is too short to have one.
  Vector3 Normalized() const {
    const float magnitude = Magnitude();
    return magnitude > 1e-5f ? Vector3{x / magnitude, y / magnitude, z / magnitude} : Zero();
  }
  /// Replaces the vector by Normalized().
  void Normalize() { *this = Normalized(); }
  /// Exact comparison; `==` is approximate.
  constexpr bool Equals(const Vector3& other) const { return x == other.x && y == other.y && z == other.z; }

  /// Dot product.
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  /// Right x Up = Forward.
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  /// Distance between two points.
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
  /// Component-wise product.
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  /// Component-wise minimum and maximum.
  static constexpr Vector3 Min(Vector3 a, Vector3 b) {
    return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
  }
  static constexpr Vector3 Max(Vector3 a, Vector3 b) {
    return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
  }
  /// Interpolates with t clamped to [0, 1], or without clamping.
  static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) { return LerpUnclamped(a, b, Mathf::Clamp01(t)); }
  static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  /// Moves current towards target by at most maxDistanceDelta, without overshooting.
  static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta) {
    const Vector3 toTarget = target - current;
    const float sqrDistance = toTarget.SqrMagnitude();
    if (sqrDistance == 0.0f || (maxDistanceDelta >= 0.0f && sqrDistance <= maxDistanceDelta * maxDistanceDelta)) {
      return target;
    }
    return current + toTarget / std::sqrt(sqrDistance) * maxDistanceDelta;
  }
  /// The vector shortened to maxLength if it is longer.
  static Vector3 ClampMagnitude(Vector3 v, float maxLength) {
    const float sqrMagnitude = v.SqrMagnitude();
    if (sqrMagnitude <= maxLength * maxLength) return v;
    return v / std::sqrt(sqrMagnitude) * maxLength;
  }
  /// Unsigned angle between two directions in degrees, in [0, 180]; 0 if either is (nearly) zero.
  static float Angle(Vector3 from, Vector3 to) {
    const float denominator = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
    if (denominator < 1e-15f) return 0.0f;
    return std::acos(Mathf::Clamp(Dot(from, to) / denominator, -1.0f, 1.0f)) * Mathf::Rad2Deg;
  }
  /// The part of v along onNormal (which need not be unit length).
  static constexpr Vector3 Project(Vector3 v, Vector3 onNormal) {
    const float sqrMagnitude = onNormal.SqrMagnitude();
    if (sqrMagnitude < Mathf::Epsilon) return Zero();
    return onNormal * (Dot(v, onNormal) / sqrMagnitude);
  }
  /// The part of v across the plane with this normal.
  static constexpr Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal) { return v - Project(v, planeNormal); }
  /// Mirrors direction off the plane with this unit normal.
  static constexpr Vector3 Reflect(Vector3 direction, Vector3 normal) {
    return direction - 2.0f * Dot(normal, direction) * normal;
  }

  /// Component-wise sum and difference, negation, scaling by a number.
  friend constexpr Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend constexpr Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend constexpr Vector3 operator-(Vector3 v) { return {-v.x, -v.y, -v.z}; }
  friend constexpr Vector3 operator*(Vector3 v, float d) { return {v.x * d, v.y * d, v.z * d}; }
  friend constexpr Vector3 operator*(float d, Vector3 v) { return {v.x * d, v.y * d, v.z * d}; }
  friend constexpr Vector3 operator/(Vector3 v, float d) { return {v.x / d, v.y / d, v.z / d}; }
  constexpr Vector3& operator+=(Vector3 v) { return *this = *this + v; }
  constexpr Vector3& operator-=(Vector3 v) { return *this = *this - v; }
  constexpr Vector3& operator*=(float d) { return *this = *this * d; }
  constexpr Vector3& operator/=(float d) { return *this = *this / d; }
  /// Equal when the squared distance is below 1e-10.
  friend constexpr bool operator==(Vector3 a, Vector3 b) { return (a - b).SqrMagnitude() < 1e-10f; }
};

constexpr Vector2::operator Vector3() const { return {x, y, 0.0f}; }

/// A 4D vector, mostly a matrix row or column.
struct Vector4 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 0.0f;

  /// Zero by default; z and w may be left out.
  constexpr Vector4() = default;
  constexpr Vector4(float xValue, float yValue, float zValue = 0.0f, float wValue = 0.0f)
      : x(xValue), y(yValue), z(zValue), w(wValue) {}

  /// The zero and all-ones vectors.
  static constexpr Vector4 Zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
  static constexpr Vector4 One() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

  /// Drops w.
  explicit constexpr operator Vector3() const { return {x, y, z}; }

  /// Squared length: cheaper than Magnitude() for comparisons.
  constexpr float SqrMagnitude() const { return Dot(*this, *this); }
  /// Length.
  float Magnitude() const { return std::sqrt(SqrMagnitude()); }
  /// Exact comparison; `==` is approximate.
  constexpr bool Equals(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

  /// Dot product.
  static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  /// Interpolates with t clamped to [0, 1].
  static constexpr Vector4 Lerp(Vector4 a, Vector4 b, float t) { return a + (b - a) * Mathf::Clamp01(t); }

  /// Component-wise sum and difference, negation, scaling by a number.
  friend constexpr Vector4 operator+(Vector4 a, Vector4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
  friend constexpr Vector4 operator-(Vector4 a, Vector4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
  friend constexpr Vector4 operator-(Vector4 v) { return {-v.x, -v.y, -v.z, -v.w}; }
  friend constexpr Vector4 operator*(Vector4 v, float d) { return {v.x * d, v.y * d, v.z * d, v.w * d}; }
  friend constexpr Vector4 operator*(float d, Vector4 v) { return v * d; }
  friend constexpr Vector4 operator/(Vector4 v, float d) { return {v.x / d, v.y / d, v.z / d, v.w / d}; }
  /// Equal when the squared distance is below 1e-10.
  friend constexpr bool operator==(Vector4 a, Vector4 b) { return (a - b).SqrMagnitude() < 1e-10f; }
};

constexpr Vector3::operator Vector4() const { return {x, y, z, 0.0f}; }

/// A rotation as a unit quaternion (x, y, z, w); default-constructed it is the identity.
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  /// The identity by default; components are taken as given, not normalised.
  constexpr Quaternion() = default;
  constexpr Quaternion(float xValue, float yValue, float zValue, float wValue)
      : x(xValue), y(yValue), z(zValue), w(wValue) {}

  /// No rotation.
  static constexpr Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

  /// Rotation by z degrees about z, then x about x, then y about y.
  static Quaternion Euler(float x, float y, float z) {
    const float halfX = x * Mathf::Deg2Rad * 0.5f;
    const float halfY = y * Mathf::Deg2Rad * 0.5f;
    const float halfZ = z * Mathf::Deg2Rad * 0.5f;
    const float sx = std::sin(halfX), cx = std::cos(halfX);
    const float sy = std::sin(halfY), cy = std::cos(halfY);
    const float sz = std::sin(halfZ), cz = std::cos(halfZ);
    // Qy * Qx * Qz multiplied out.
    return {cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
            cy * cx * cz + sy * sx * sz};
  }
  /// Euler(x, y, z) from a vector of degrees.
  static Quaternion Euler(const Vector3& degrees) { return Euler(degrees.x, degrees.y, degrees.z); }

  /// Euler angles that rebuild this rotation, each in [0, 360); x comes from [-90, 90], and at
  /// x = +-90 (gimbal lock) z is 0.
  Vector3 EulerAngles() const {
    // For angles (X, Y, Z), let a = (Y + Z) / 2, b = (Y - Z) / 2 and p = X / 2 + 45 degrees. Then
    // Qy * Qx * Qz has w - x = cos a * sqrt2 cos p, y + z = sin a * sqrt2 cos p,
    // w + x = cos b * sqrt2 sin p and y - z = sin b * sqrt2 sin p. Reading a, b and p back with
    // atan2 stays accurate next to the gimbal lock, where an asin of a matrix element does not.
    const double qx = x, qy = y, qz = z, qw = w;
    const double cosPart = std::hypot(qw - qx, qy + qz);
    const double sinPart = std::hypot(qw + qx, qy - qz);
    const double norm = std::hypot(cosPart, sinPart);
    if (norm == 0.0) return Vector3::Zero();
    constexpr double kLocked = 1e-6;  // below this, the half angle's direction is rounding noise
    double a = std::atan2(qy + qz, qw - qx);
    double b = std::atan2(qy - qz, qw + qx);
    if (cosPart < kLocked * norm) {
      a = b;
    } else if (sinPart < kLocked * norm) {
      b = a;
    }
    const double p = std::atan2(sinPart, cosPart);
    constexpr double kToDegrees = 180.0 / 3.14159265358979323846;
    return {WrapDegrees((2.0 * p) * kToDegrees - 90.0), WrapDegrees((a + b) * kToDegrees),
            WrapDegrees((a - b) * kToDegrees)};
  }

  /// Rotation by degrees about axis (any length but zero).
  static Quaternion AngleAxis(float degrees, const Vector3& axis) {
    const float sqrMagnitude = axis.SqrMagnitude();
    if (sqrMagnitude == 0.0f) return Identity();
    const float half = degrees * Mathf::Deg2Rad * 0.5f;
    const Vector3 v = axis * (std::sin(half) / std::sqrt(sqrMagnitude));
    return {v.x, v.y, v.z, std::cos(half)};
  }

  /// The shortest rotation that turns direction from into direction to.
  static Quaternion FromToRotation(const Vector3& from, const Vector3& to) {
    const Vector3 f = from.Normalized();
    const Vector3 t = to.Normalized();
    const float dot = Vector3::Dot(f, t);
    if (dot >= 1.0f - 1e-6f) return Identity();
    if (dot <= -1.0f + 1e-6f) {
      // Opposite directions: a half turn about any axis across from.
      Vector3 axis = Vector3::Cross(Vector3::Right(), f);
      if (axis.SqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::Up(), f);
      return AngleAxis(180.0f, axis);
    }
    const Vector3 c = Vector3::Cross(f, t);
    return Normalize({c.x, c.y, c.z, 1.0f + dot});
  }

  /// Rotation whose forward is `forward` and whose up lies in the plane of forward and `up`.
  /// A zero forward gives the identity; an up parallel to forward gives the shortest turn from
  /// Vector3::Forward().
  static Quaternion LookRotation(const Vector3& forward, const Vector3& up = Vector3::Up()) {
    const Vector3 f = forward.Normalized();
    if (f.SqrMagnitude() == 0.0f) return Identity();
    const Vector3 r = Vector3::Cross(up, f).Normalized();
    if (r.SqrMagnitude() == 0.0f) return FromToRotation(Vector3::Forward(), f);
    const Vector3 u = Vector3::Cross(f, r);
    // The basis (r, u, f) forms the columns of the rotation matrix.
    const float trace = r.x + u.y + f.z;
    if (trace > 0.0f) {
      const float s = 0.5f / std::sqrt(trace + 1.0f);
      return Normalize({(u.z - f.y) * s, (f.x - r.z) * s, (r.y - u.x) * s, 0.25f / s});
    }
    if (r.x >= u.y && r.x >= f.z) {
      const float s = 2.0f * std::sqrt(1.0f + r.x - u.y - f.z);
      return Normalize({0.25f * s, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s});
    }
    if (u.y >= f.z) {
      const float s = 2.0f * std::sqrt(1.0f + u.y - r.x - f.z);
      return Normalize({(u.x + r.y) / s, 0.25f * s, (f.y + u.z) / s, (f.x - r.z) / s});
    }
    const float s = 2.0f * std::sqrt(1.0f + f.z - r.x - u.y);
    return Normalize({(f.x + r.z) / s, (f.y + u.z) / s, 0.25f * s, (r.y - u.x) / s});
  }

  /// The opposite rotation (the conjugate scaled by 1 / |q|^2, so non-unit input works too).
  static constexpr Quaternion Inverse(const Quaternion& q) {
    const float sqrMagnitude = Dot(q, q);
    if (sqrMagnitude == 0.0f) return q;
    return {-q.x / sqrMagnitude, -q.y / sqrMagnitude, -q.z / sqrMagnitude, q.w / sqrMagnitude};
  }
  /// Unit-length copy; a (near) zero quaternion gives the identity.
  static Quaternion Normalize(const Quaternion& q) {
    const float magnitude = std::sqrt(Dot(q, q));
    if (magnitude < Mathf::Epsilon) return Identity();
    return {q.x / magnitude, q.y / magnitude, q.z / magnitude, q.w / magnitude};
  }
  /// Normalize(*this).
  Quaternion Normalized() const { return Normalize(*this); }
  /// Exact comparison; `==` is approximate.
  constexpr bool Equals(const Quaternion& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }

  /// Four-component dot product; its magnitude is the cosine of half the angle between rotations.
  static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  }
  /// Angle between two rotations in degrees; 0 when they compare equal (under about 0.16 degrees).
  static float Angle(const Quaternion& a, const Quaternion& b) {
    const float dot = Mathf::Min(Mathf::Abs(Dot(a, b)), 1.0f);
    return dot > 1.0f - kEqualityTolerance ? 0.0f : std::acos(dot) * 2.0f * Mathf::Rad2Deg;
  }

  /// Constant-speed interpolation along the shorter arc; t is clamped to [0, 1].
  static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
  }
  /// Slerp without clamping t, so it can overshoot either end.
  static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    float dot = Dot(a, b);
    const float sign = dot < 0.0f ? -1.0f : 1.0f;
    dot *= sign;
    if (dot > 0.9995f) return LerpUnclamped(a, b, t);  // sin(angle) is too small to divide by
    const float angle = std::acos(dot);
    const float sinAngle = std::sin(angle);
    const float wa = std::sin((1.0f - t) * angle) / sinAngle;
    const float wb = sign * std::sin(t * angle) / sinAngle;
    return Normalize({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
  }
  /// Normalised linear interpolation along the shorter arc; faster than Slerp, not constant speed.
  static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
  }
  /// Lerp without clamping t.
  static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    const float wa = 1.0f - t;
    const float wb = Dot(a, b) < 0.0f ? -t : t;
    return Normalize({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
  }
  /// Turns from towards to by at most maxDegreesDelta.
  static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to, float maxDegreesDelta) {
    const float angle = Angle(from, to);
    if (angle == 0.0f) return to;
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
  }

  /// The rotation b followed by a.
  friend constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
  }
  /// Rotates a point or direction by a unit quaternion.
  friend constexpr Vector3 operator*(const Quaternion& q, const Vector3& v) {
    const Vector3 axis{q.x, q.y, q.z};
    const Vector3 t = 2.0f * Vector3::Cross(axis, v);
    return v + q.w * t + Vector3::Cross(axis, t);
  }
  /// Equal when the dot product exceeds 1 - 1e-6. q and -q are the same rotation but compare unequal.
  friend constexpr bool operator==(const Quaternion& a, const Quaternion& b) {
    return Dot(a, b) > 1.0f - kEqualityTolerance;
  }

 private:
  static constexpr float kEqualityTolerance = 1e-6f;

  static float WrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (wrapped < 0.0) wrapped += 360.0;
    const auto result = static_cast<float>(wrapped);
    return result >= 360.0f ? 0.0f : result + 0.0f;  // + 0 turns -0 into 0
  }
};

/// A linear RGBA colour with float components, nominally in [0, 1].
struct Color {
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
      case 1:
        return Color{q, v, p, 1.0f}.Clamped();
      case 2:
        return Color{p, v, t, 1.0f}.Clamped();
      case 3:
        return Color{p, q, v, 1.0f}.Clamped();
      case 4:
        return Color{t, p, v, 1.0f}.Clamped();
      case 5:
        return Color{v, p, q, 1.0f}.Clamped();
      default:
        return Color{v, t, p, 1.0f}.Clamped();  // sector 0, or 6 when h rounds up to 1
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
struct Color32 {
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
  constexpr operator Color() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
  /// Exact: bytes compare equal or not.
  friend constexpr bool operator==(const Color32&, const Color32&) = default;

 private:
  static constexpr std::uint8_t ToByte(float component) {
    if (!(component > 0.0f)) return 0;
    return static_cast<std::uint8_t>(Mathf::Round(Mathf::Min(component, 1.0f) * 255.0f));
  }
};

/// A 4x4 matrix, column-major, acting on column vectors; default-constructed it is the identity.
struct Matrix4x4 {
  /// Column-major: element (row, column) is m[column * 4 + row].
  float m[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

  /// The identity and the all-zero matrix.
  static constexpr Matrix4x4 Identity() { return {}; }
  static constexpr Matrix4x4 Zero() { return {{}}; }

  /// Element at (row, column).
  constexpr float& operator()(int row, int column) { return m[column * 4 + row]; }
  constexpr float operator()(int row, int column) const { return m[column * 4 + row]; }
  /// A column (0 to 3) as a vector.
  constexpr Vector4 GetColumn(int column) const {
    return {m[column * 4], m[column * 4 + 1], m[column * 4 + 2], m[column * 4 + 3]};
  }
  /// A row (0 to 3) as a vector.
  constexpr Vector4 GetRow(int row) const { return {m[row], m[4 + row], m[8 + row], m[12 + row]}; }
  /// Overwrites a column (0 to 3).
  constexpr void SetColumn(int column, const Vector4& v) {
    m[column * 4] = v.x;
    m[column * 4 + 1] = v.y;
    m[column * 4 + 2] = v.z;
    m[column * 4 + 3] = v.w;
  }

  /// Translation by t.
  static constexpr Matrix4x4 Translate(const Vector3& t) {
    Matrix4x4 result;
    result.SetColumn(3, {t.x, t.y, t.z, 1.0f});
    return result;
  }
  /// Rotation matrix of a unit quaternion.
  static constexpr Matrix4x4 Rotate(const Quaternion& q) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {{1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy), 0.0f,  //
             2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx), 0.0f,  //
             2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy), 0.0f,  //
             0.0f, 0.0f, 0.0f, 1.0f}};
  }
  /// Scaling by s along the axes.
  static constexpr Matrix4x4 Scale(const Vector3& s) {
    Matrix4x4 result;
    result.m[0] = s.x;
    result.m[5] = s.y;
    result.m[10] = s.z;
    return result;
  }
  /// Scales by s, then rotates by r, then translates by t.
  static constexpr Matrix4x4 TRS(const Vector3& t, const Quaternion& r, const Vector3& s) {
    Matrix4x4 result = Rotate(r);
    for (int row = 0; row < 3; ++row) {
      result(row, 0) *= s.x;
      result(row, 1) *= s.y;
      result(row, 2) *= s.z;
    }
    result.SetColumn(3, {t.x, t.y, t.z, 1.0f});
    return result;
  }

  /// Perspective projection to clip space with depth in [-1, 1]; the camera looks down -z.
  static Matrix4x4 Perspective(float fovDegrees, float aspect, float zNear, float zFar) {
    const float cot = 1.0f / std::tan(fovDegrees * Mathf::Deg2Rad * 0.5f);
    const float depth = zNear - zFar;
    Matrix4x4 result = Zero();
    result(0, 0) = cot / aspect;
    result(1, 1) = cot;
    result(2, 2) = (zFar + zNear) / depth;
    result(2, 3) = 2.0f * zFar * zNear / depth;
    result(3, 2) = -1.0f;
    return result;
  }
  /// Orthographic projection of the box to clip space with depth in [-1, 1]; the camera looks down -z.
  static constexpr Matrix4x4 Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4 result;
    result(0, 0) = 2.0f / (right - left);
    result(1, 1) = 2.0f / (top - bottom);
    result(2, 2) = -2.0f / (zFar - zNear);
    result(0, 3) = -(right + left) / (right - left);
    result(1, 3) = -(top + bottom) / (top - bottom);
    result(2, 3) = -(zFar + zNear) / (zFar - zNear);
    return result;
  }

  /// Rows and columns swapped.
  constexpr Matrix4x4 Transpose() const {
    Matrix4x4 result;
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) result(column, row) = (*this)(row, column);
    }
    return result;
  }
  /// Determinant; negative when the transform mirrors.
  constexpr float Determinant() const {
    const Minors k = ComputeMinors();
    return static_cast<float>(k.Determinant());
  }
  /// General inverse; a singular matrix gives the zero matrix.
  constexpr Matrix4x4 Inverse() const {
    // Laplace expansion by complementary 2x2 minors of rows 0-1 (s) and rows 2-3 (c), in double.
    const Minors k = ComputeMinors();
    const double det = k.Determinant();
    if (det == 0.0) return Zero();
    const auto e = [this](int row, int column) { return static_cast<double>((*this)(row, column)); };
    const double inv = 1.0 / det;
    const double rows[4][4] = {
        {e(1, 1) * k.c5 - e(1, 2) * k.c4 + e(1, 3) * k.c3, -e(0, 1) * k.c5 + e(0, 2) * k.c4 - e(0, 3) * k.c3,
         e(3, 1) * k.s5 - e(3, 2) * k.s4 + e(3, 3) * k.s3, -e(2, 1) * k.s5 + e(2, 2) * k.s4 - e(2, 3) * k.s3},
        {-e(1, 0) * k.c5 + e(1, 2) * k.c2 - e(1, 3) * k.c1, e(0, 0) * k.c5 - e(0, 2) * k.c2 + e(0, 3) * k.c1,
         -e(3, 0) * k.s5 + e(3, 2) * k.s2 - e(3, 3) * k.s1, e(2, 0) * k.s5 - e(2, 2) * k.s2 + e(2, 3) * k.s1},
        {e(1, 0) * k.c4 - e(1, 1) * k.c2 + e(1, 3) * k.c0, -e(0, 0) * k.c4 + e(0, 1) * k.c2 - e(0, 3) * k.c0,
         e(3, 0) * k.s4 - e(3, 1) * k.s2 + e(3, 3) * k.s0, -e(2, 0) * k.s4 + e(2, 1) * k.s2 - e(2, 3) * k.s0},
        {-e(1, 0) * k.c3 + e(1, 1) * k.c1 - e(1, 2) * k.c0, e(0, 0) * k.c3 - e(0, 1) * k.c1 + e(0, 2) * k.c0,
         -e(3, 0) * k.s3 + e(3, 1) * k.s1 - e(3, 2) * k.s0, e(2, 0) * k.s3 - e(2, 1) * k.s1 + e(2, 2) * k.s0},
    };
    Matrix4x4 result;
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) result(row, column) = static_cast<float>(rows[row][column] * inv);
    }
    return result;
  }

  /// Transforms a point, dividing by the resulting w (for projections).
  constexpr Vector3 MultiplyPoint(const Vector3& p) const {
    const Vector4 v = *this * Vector4{p.x, p.y, p.z, 1.0f};
    return Vector3{v.x, v.y, v.z} / v.w;
  }
  /// Transforms a point by an affine matrix (the bottom row is taken as 0 0 0 1).
  constexpr Vector3 MultiplyPoint3x4(const Vector3& p) const {
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
  }
  /// Transforms a direction: no translation.
  constexpr Vector3 MultiplyVector(const Vector3& v) const {
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
            m[2] * v.x + m[6] * v.y + m[10] * v.z};
  }

  /// The transform b followed by a.
  friend constexpr Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 result = Zero();
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 4; ++column) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += a(row, k) * b(k, column);
        result(row, column) = sum;
      }
    }
    return result;
  }
  /// Full 4x4 product with a column vector.
  friend constexpr Vector4 operator*(const Matrix4x4& a, const Vector4& v) {
    return {Vector4::Dot(a.GetRow(0), v), Vector4::Dot(a.GetRow(1), v), Vector4::Dot(a.GetRow(2), v),
            Vector4::Dot(a.GetRow(3), v)};
  }
  /// Column by column with the vectors' approximate equality.
  friend constexpr bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    for (int column = 0; column < 4; ++column) {
      if (!(a.GetColumn(column) == b.GetColumn(column))) return false;
    }
    return true;
  }

 private:
  struct Minors {
    double s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;
    constexpr double Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
  };
  constexpr Minors ComputeMinors() const {
    const auto e = [this](int row, int column) { return static_cast<double>((*this)(row, column)); };
    const auto minor = [&e](int rowA, int rowB, int colA, int colB) {
      return e(rowA, colA) * e(rowB, colB) - e(rowA, colB) * e(rowB, colA);
    };
    return {minor(0, 1, 0, 1), minor(0, 1, 0, 2), minor(0, 1, 0, 3), minor(0, 1, 1, 2),
            minor(0, 1, 1, 3), minor(0, 1, 2, 3), minor(2, 3, 0, 1), minor(2, 3, 0, 2),
            minor(2, 3, 0, 3), minor(2, 3, 1, 2), minor(2, 3, 1, 3), minor(2, 3, 2, 3)};
  }
};

/// An axis-aligned rectangle from its minimum corner (x, y) with a width and a height.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  /// Empty at the origin by default.
  constexpr Rect() = default;
  constexpr Rect(float xValue, float yValue, float widthValue, float heightValue)
      : x(xValue), y(yValue), width(widthValue), height(heightValue) {}

  /// The rectangle spanning the two corners given by their coordinates.
  static constexpr Rect MinMaxRect(float left, float bottom, float right, float top) {
    return {left, bottom, right - left, top - bottom};
  }

  /// Edges, corner, size and middle.
  constexpr float xMin() const { return x; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMin() const { return y; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 position() const { return {x, y}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }

  /// Half-open: the minimum edges are inside, the maximum edges are not.
  constexpr bool Contains(const Vector2& point) const {
    return point.x >= xMin() && point.x < xMax() && point.y >= yMin() && point.y < yMax();
  }
  /// Whether the interiors intersect; rectangles that only touch do not overlap.
  constexpr bool Overlaps(const Rect& other) const {
    return other.xMax() > xMin() && other.xMin() < xMax() && other.yMax() > yMin() && other.yMin() < yMax();
  }
  /// Exact, field by field.
  friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace engine
