// 4x4 matrices: column-major, acting on column vectors, in the engine's left-handed Y-up space.
#pragma once

#include <cmath>
#include <cstddef>

#include "engine/Export.h"
#include "engine/Mathf.h"
#include "engine/Quaternion.h"
#include "engine/Vector.h"

namespace engine {

/// A 4x4 matrix, column-major, acting on column vectors; default-constructed it is the identity.
struct TESSERA_ENGINE_API Matrix4x4 {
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
    const auto first = static_cast<std::size_t>(column) * 4;
    return {m[first], m[first + 1], m[first + 2], m[first + 3]};
  }
  /// A row (0 to 3) as a vector.
  constexpr Vector4 GetRow(int row) const { return {m[row], m[4 + row], m[8 + row], m[12 + row]}; }
  /// Overwrites a column (0 to 3).
  constexpr void SetColumn(int column, const Vector4& v) {
    const auto first = static_cast<std::size_t>(column) * 4;
    m[first] = v.x;
    m[first + 1] = v.y;
    m[first + 2] = v.z;
    m[first + 3] = v.w;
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
    // A whole column of a at a time, so the four rows are computed together; each element is still
    // its four products summed in order from zero, so the result is the same to the bit.
    Matrix4x4 result = Zero();
    for (int column = 0; column < 4; ++column)
      for (int k = 0; k < 4; ++k)
        for (int row = 0; row < 4; ++row) result.m[column * 4 + row] += a.m[k * 4 + row] * b.m[column * 4 + k];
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

}  // namespace engine
