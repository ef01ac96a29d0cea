// Vec2: a 2D point or vector in points (floats), with the arithmetic the
// scene graph needs and no more.
#pragma once
#include <cmath>

namespace engine {

// Plain value type: the operators return new vectors and leave their operands alone, apart from +=
// and -=, which change the left side and return it.
struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(const Vec2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2& operator-=(const Vec2& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  // Exact comparison; equals() is the one that allows for rounding.
  constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

  float length() const { return std::sqrt(x * x + y * y); }
  float distance(const Vec2& o) const { return (*this - o).length(); }
  constexpr float dot(const Vec2& o) const { return x * o.x + y * o.y; }
  // The tolerance applies to each axis separately, limit included, so points about eps apart on
  // both axes still match although their distance is larger.
  bool equals(const Vec2& o, float eps = 1e-5f) const {
    return std::fabs(x - o.x) <= eps && std::fabs(y - o.y) <= eps;
  }

  static constexpr Vec2 zero() { return {0, 0}; }
};

}  // namespace engine
