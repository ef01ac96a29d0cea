// Mat4: a 4x4 float matrix, column-major like GL (m[col * 4 + row]), for node
// transforms and projections. Points are column vectors: p' = M * p.
#pragma once
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"

namespace engine {

struct Mat4 {
  float m[16];

  Mat4();  // identity
  static Mat4 identity() { return Mat4(); }
  static Mat4 translation(float x, float y, float z);
  static Mat4 scaling(float x, float y, float z);
  // Rotations in radians, counter-clockwise looking down the axis.
  static Mat4 rotationX(float radians);
  static Mat4 rotationY(float radians);
  static Mat4 rotationZ(float radians);
  static Mat4 orthographic(float left, float right, float bottom, float top, float zNear,
                           float zFar);
  // Field of view in degrees.
  static Mat4 perspective(float fovY, float aspect, float zNear, float zFar);
  static Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up);

  Mat4 operator*(const Mat4& o) const;
  bool operator==(const Mat4& o) const;
  bool isIdentity() const;
  // Inverse; a singular matrix (a zero scale) gives the identity.
  Mat4 inverse() const;

  Vec3 transformPoint(const Vec3& p) const;  // w = 1, then divided by w'
  Vec2 transformPoint(const Vec2& p) const {
    Vec3 r = transformPoint(Vec3(p.x, p.y, 0));
    return {r.x, r.y};
  }
  Vec3 transformVector(const Vec3& v) const;  // w = 0
};

}  // namespace engine
