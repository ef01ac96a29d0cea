// Mat4 arithmetic.
#include "engine/math/Mat4.h"

#include <cmath>
#include <cstring>

namespace engine {

// Builds, combines and applies 4x4 transforms. The factories start from the identity set here and
// write the elements that differ, so untouched ones stay 0 or 1. Elements 12 to 14 hold the
// translation; 3, 7, 11 and 15 produce w', which among the factories only perspective changes.
// operator* chains transforms with the right-hand one applied first, and transformPoint and
// transformVector apply the result with and without its translation.
Mat4::Mat4() {
  std::memset(m, 0, sizeof(m));
  m[0] = m[5] = m[10] = m[15] = 1;
}

Mat4 Mat4::translation(float x, float y, float z) {
  Mat4 r;
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}

Mat4 Mat4::scaling(float x, float y, float z) {
  Mat4 r;
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}

Mat4 Mat4::rotationX(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}

Mat4 Mat4::rotationY(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[2] = -s;
  r.m[8] = s;
  r.m[10] = c;
  return r;
}

Mat4 Mat4::rotationZ(float a) {
  Mat4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

// Maps the box to -1..1 on each axis: with l = 0 and rt = 960, x = 0 gives -1 and x = 960 gives 1.
// The view looks down -z, so z = -n gives -1 and z = -f gives 1. Opposite sides must differ, or
// the divisions are by zero.
Mat4 Mat4::orthographic(float l, float rt, float b, float t, float n, float f) {
  Mat4 r;
  r.m[0] = 2 / (rt - l);
  r.m[5] = 2 / (t - b);
  r.m[10] = -2 / (f - n);
  r.m[12] = -(rt + l) / (rt - l);
  r.m[13] = -(t + b) / (t - b);
  r.m[14] = -(f + n) / (f - n);
  return r;
}

Mat4 Mat4::perspective(float fovY, float aspect, float n, float f) {
  Mat4 r;
  // Half the angle in radians is fovY * pi / 360, so 90 degrees gives tan(45 degrees) = 1 and t =
  // 1.
  float t = 1.0f / std::tan(fovY * 3.14159265358979f / 360.0f);
  r.m[0] = t / aspect;
  r.m[5] = t;
  r.m[10] = (f + n) / (n - f);
  // Makes w' = -z, so the division in transformPoint shrinks distant points. m[15] has to be 0 as
  // well, or the identity's 1 would be added to w'.
  r.m[11] = -1;
  r.m[14] = 2 * f * n / (n - f);
  r.m[15] = 0;
  return r;
}

Mat4 Mat4::lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
  // z points from the target back to the eye, since the view looks down -z. The eye must differ
  // from the target and up must not be parallel to z, or a cross product is zero and the axes
  // collapse.
  Vec3 z = (eye - target).normalized();
  Vec3 x = up.cross(z).normalized();
  Vec3 y = z.cross(x);
  Mat4 r;
  r.m[0] = x.x;
  r.m[4] = x.y;
  r.m[8] = x.z;
  r.m[1] = y.x;
  r.m[5] = y.y;
  r.m[9] = y.z;
  r.m[2] = z.x;
  r.m[6] = z.y;
  r.m[10] = z.z;
  // The axes fill the rows, which inverts the camera's rotation; these dot products then bring the
  // eye itself to the origin.
  r.m[12] = -x.dot(eye);
  r.m[13] = -y.dot(eye);
  r.m[14] = -z.dot(eye);
  return r;
}

Mat4 Mat4::operator*(const Mat4& o) const {
  Mat4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += m[k * 4 + row] * o.m[c * 4 + k];
      r.m[c * 4 + row] = s;
    }
  return r;
}

// Compares bits with no tolerance, so matrices a rounding error apart are unequal. isIdentity()
// follows the same rule.
bool Mat4::operator==(const Mat4& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

bool Mat4::isIdentity() const { return *this == Mat4(); }

Mat4 Mat4::inverse() const {
  // Cofactor expansion; fine for the handful of inversions a frame needs.
  const float* a = m;
  // Collects the adjugate (transposed cofactors), still to be divided by det. For scaling(2, 4, 1)
  // inv[0] is 4 and det is 2 * 4 = 8, so r.m[0] becomes 0.5.
  float inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Mat4 r;
  // r is still the identity here. The test is on the determinant, not on single axes: scaling by
  // 1e-5 on all three gives 1e-15 and counts as singular.
  if (std::fabs(det) < 1e-12f) return r;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
  return r;
}

Vec3 Mat4::transformPoint(const Vec3& p) const {
  float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
  float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
  float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
  float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
  // Affine transforms give w' = 1 and need no division; for w' = 0 the undivided values are
  // returned.
  if (w != 0 && w != 1) {
    x /= w;
    y /= w;
    z /= w;
  }
  return {x, y, z};
}

Vec3 Mat4::transformVector(const Vec3& v) const {
  return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
          m[2] * v.x + m[6] * v.y + m[10] * v.z};
}

}  // namespace engine
