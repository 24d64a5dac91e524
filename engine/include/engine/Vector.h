// 2D, 3D and 4D vectors in the engine's conventions: single precision, a left-handed Y-up space
// (forward +z, up +y, right +x). Equality is approximate, as game code expects; `Equals` compares
// exactly. The three are one header because each converts to the others.
#pragma once

#include <cmath>

#include "engine/Export.h"
#include "engine/Mathf.h"

namespace engine {

struct Vector3;
struct Vector4;

/// A 2D vector or point.
struct TESSERA_ENGINE_API Vector2 {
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
struct TESSERA_ENGINE_API Vector3 {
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
struct TESSERA_ENGINE_API Vector4 {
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

}  // namespace engine
