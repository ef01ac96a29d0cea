// The fields of the engine's small value types, in the order scripts get
// them back as tuples: points (x, y), sizes (width, height), rectangles
// (x, y, width, height), colours (r, g, b[, a]) and blend functions
// (source, destination). Method rows with several result letters turn a
// callee's value into a tuple through these; a callee may also return a
// std::tuple or std::pair itself.
#pragma once

#include <tuple>
#include <utility>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Size.h"
#include "engine/math/Vec2.h"
#include "engine/math/Vec3.h"
#include "engine/render/Types.h"

namespace wrap {

inline auto fieldsOf(const engine::Vec2& v) { return std::make_tuple(v.x, v.y); }
inline auto fieldsOf(const engine::Vec3& v) { return std::make_tuple(v.x, v.y, v.z); }
inline auto fieldsOf(const engine::Size& s) { return std::make_tuple(s.width, s.height); }
inline auto fieldsOf(const engine::Rect& r) {
  return std::make_tuple(r.origin.x, r.origin.y, r.size.width, r.size.height);
}
inline auto fieldsOf(const engine::Color3B& c) { return std::make_tuple(c.r, c.g, c.b); }
inline auto fieldsOf(const engine::Color4B& c) { return std::make_tuple(c.r, c.g, c.b, c.a); }
inline auto fieldsOf(const engine::BlendFunc& f) { return std::make_tuple(f.src, f.dst); }
template <class... V>
inline const std::tuple<V...>& fieldsOf(const std::tuple<V...>& t) {
  return t;
}
template <class A, class B>
inline std::tuple<A, B> fieldsOf(const std::pair<A, B>& p) {
  return {p.first, p.second};
}

}  // namespace wrap
