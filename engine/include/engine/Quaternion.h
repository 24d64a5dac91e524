// Rotations as unit quaternions (x, y, z, w): q1 * q2 applies q2 first. Euler angles are in
// degrees and apply z, then x, then y: Euler(x, y, z) = Qy * Qx * Qz. Equality is approximate;
// `Equals` compares exactly.
#pragma once

#include <cmath>

#include "engine/Export.h"
#include "engine/Mathf.h"
#include "engine/Vector.h"

namespace engine {

/// A rotation as a unit quaternion (x, y, z, w); default-constructed it is the identity.
struct TESSERA_ENGINE_API Quaternion {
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

}  // namespace engine
