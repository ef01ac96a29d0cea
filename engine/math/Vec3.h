// Vec3: a 3D point or vector (floats): positions with z, 3D rotations, scales.
#pragma once
#include <cmath>

namespace engine {

// Plain value type for 3D arithmetic that leaves its operands unchanged; Mat4::lookAt builds its
// axes from the subtraction, cross product and normalising defined here.
struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
  constexpr bool operator!=(const Vec3& o) const { return !(*this == o); }

  float length() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Order matters: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping the two flips the sign.
  constexpr Vec3 cross(const Vec3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  Vec3 normalized() const {
    float l = length();
    // A zero vector comes back as it is instead of being divided by zero, so callers cannot count
    // on length 1.
    return l > 0 ? Vec3{x / l, y / l, z / l} : *this;
  }
  bool equals(const Vec3& o, float eps = 1e-5f) const {
    return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps && std::fabs(z - o.z) <= eps;
  }
};

}  // namespace engine
