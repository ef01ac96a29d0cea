// ProgressTimer: radial and bar shapes cut from a sprite's quad.
#include "engine/draw/ProgressTimer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/draw/Geometry.h"
#include "engine/render/Renderer.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/Texture2D.h"

namespace engine {

namespace {

// Turns a percentage into a list of triangles that cover part of a sprite's quad. Shapes are
// worked out in unit coordinates and then mapped onto the quad's positions and texture
// coordinates. The setters and the colour and opacity updates only mark the shape dirty. The
// rebuild waits until draw or getTriangles needs the list, so several changes in one frame cost
// one rebuild.
constexpr float kPi = 3.14159265358979f;

// A point of the sprite's quad at unit coordinates (u right, v up).
V3F_C4B_T2F at(const V3F_C4B_T2F_Quad& q, float u, float v) {
  // Bilinear blend of the four corners in the order bl, br, tl, tr. At u = 1, v = 0 only b keeps
  // weight 1, which gives the bottom-right corner exactly.
  auto mix = [&](float a, float b, float c, float d) {
    return a * (1 - u) * (1 - v) + b * u * (1 - v) + c * (1 - u) * v + d * u * v;
  };
  V3F_C4B_T2F p{};
  p.vertices = Vec3(mix(q.bl.vertices.x, q.br.vertices.x, q.tl.vertices.x, q.tr.vertices.x),
                    mix(q.bl.vertices.y, q.br.vertices.y, q.tl.vertices.y, q.tr.vertices.y), 0);
  p.texCoords = {mix(q.bl.texCoords.u, q.br.texCoords.u, q.tl.texCoords.u, q.tr.texCoords.u),
                 mix(q.bl.texCoords.v, q.br.texCoords.v, q.tl.texCoords.v, q.tr.texCoords.v)};
  return p;
}

// Where the ray from m at angle a (from up, clockwise) leaves the unit square.
Vec2 edgePoint(const Vec2& m, float a) {
  // Sine goes to x and cosine to y because the angle starts at up. From (0.5, 0.5) at a quarter
  // turn the direction is (1, 0), t is 0.5 and the result is (1, 0.5).
  float dx = std::sin(a), dy = std::cos(a);
  // Each side the ray heads for lowers t, so the nearest side wins. Directions within 1e-6 of zero
  // are skipped to avoid dividing by almost nothing.
  float t = 1e9f;
  if (dx > 1e-6f) t = std::min(t, (1 - m.x) / dx);
  if (dx < -1e-6f) t = std::min(t, -m.x / dx);
  if (dy > 1e-6f) t = std::min(t, (1 - m.y) / dy);
  if (dy < -1e-6f) t = std::min(t, -m.y / dy);
  return Vec2(std::clamp(m.x + t * dx, 0.0f, 1.0f), std::clamp(m.y + t * dy, 0.0f, 1.0f));
}

// NaN and both infinities become 0, so an infinite input does not end up as 1.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

}  // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
  auto* p = new ProgressTimer();
  if (!p->initWithSprite(sprite)) {
    p->release();
    return nullptr;
  }
  p->autorelease();
  return p;
}

ProgressTimer::ProgressTimer() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

ProgressTimer::~ProgressTimer() { clearRef(_sprite); }

bool ProgressTimer::initWithSprite(Sprite* sprite) {
  if (!sprite) {
    logError("Engine: ProgressTimer without a sprite");
    return false;
  }
  setSprite(sprite);
  _percentage = 0;
  _type = Type::RADIAL;
  _midpoint = Vec2(0.5f, 0.5f);
  _rate = Vec2(1, 1);
  return true;
}

void ProgressTimer::setSprite(Sprite* sprite) {
  // A null sprite is ignored and the current one stays in place.
  if (!sprite) return;
  setRef(_sprite, sprite);
  setContentSize(sprite->getContentSize());
  _dirty = true;
}

void ProgressTimer::setType(Type t) {
  _type = t;
  _dirty = true;
}

void ProgressTimer::setPercentage(float p) {
  _percentage = std::isfinite(p) ? std::clamp(p, 0.0f, 100.0f) : 0;
  _dirty = true;
}

void ProgressTimer::setReverseDirection(bool on) {
  _reverse = on;
  _dirty = true;
}

void ProgressTimer::setMidpoint(const Vec2& m) {
  _midpoint = Vec2(clamp01(m.x), clamp01(m.y));
  _dirty = true;
}

void ProgressTimer::setBarChangeRate(const Vec2& r) {
  _rate = Vec2(clamp01(r.x), clamp01(r.y));
  _dirty = true;
}

void ProgressTimer::updateDisplayedColor(const Color3B& parentColor) {
  Node::updateDisplayedColor(parentColor);
  _dirty = true;
}

void ProgressTimer::updateDisplayedOpacity(uint8_t parentOpacity) {
  Node::updateDisplayedOpacity(parentOpacity);
  _dirty = true;
}

const std::vector<V3F_C4B_T2F_Quad>& ProgressTimer::getTriangles() {
  if (_dirty) rebuild();
  return _triangles;
}

void ProgressTimer::rebuild() {
  _dirty = false;
  _triangles.clear();
  if (!_sprite || !_sprite->getTexture()) return;
  const V3F_C4B_T2F_Quad& q = _sprite->getQuad();
  Color4B c(_displayedColor, _displayedOpacity);
  // Premultiplied textures need the colour scaled by alpha too: red 200 at alpha 128 becomes 200 *
  // 128 / 255 = 100. Alpha itself is unchanged.
  if (_sprite->getTexture()->hasPremultipliedAlpha()) {
    c.r = uint8_t(c.r * c.a / 255);
    c.g = uint8_t(c.g * c.a / 255);
    c.b = uint8_t(c.b * c.a / 255);
  }
  auto tri = [&](const Vec2& a, const Vec2& b, const Vec2& d) {
    V3F_C4B_T2F_Quad t{};
    t.tl = at(q, a.x, a.y);
    t.bl = at(q, b.x, b.y);
    t.tr = at(q, d.x, d.y);
    // The renderer takes quads, so the third point fills both right corners and the quad's other
    // half has no area.
    t.br = t.tr;
    t.tl.colors = t.bl.colors = t.tr.colors = t.br.colors = c;
    _triangles.push_back(t);
  };
  float alpha = _percentage / 100.0f;
  if (alpha <= 0) return;
  if (_type == Type::BAR) {
    Vec2 m = _reverse ? Vec2(1 - _midpoint.x, 1 - _midpoint.y) : _midpoint;
    // An axis with rate 1 shrinks to alpha and one with rate 0 stays whole. At 25 percent with
    // rate (1, 0), w is 0.25 and h is 1.
    float w = 1 - _rate.x * (1 - alpha), h = 1 - _rate.y * (1 - alpha);
    // The midpoint splits the uncovered part between the two sides: with m.x = 0.5 and w = 0.25
    // the bar runs from 0.375 to 0.625.
    Vec2 lo(m.x * (1 - w), m.y * (1 - h)), hi(lo.x + w, lo.y + h);
    tri(Vec2(lo.x, hi.y), lo, hi);
    tri(hi, lo, Vec2(hi.x, lo.y));
    return;
  }
  // Radial: the fan from the midpoint, through every corner the sweep passes.
  const Vec2 m = _midpoint;
  float sweep = alpha * 2 * kPi;
  std::vector<float> angles{0};
  const Vec2 corners[] = {{1, 1}, {1, 0}, {0, 0}, {0, 1}};
  for (const Vec2& k : corners) {
    float a = std::atan2(k.x - m.x, k.y - m.y);  // from up, clockwise
    if (_reverse) a = -a;
    if (a < 0) a += 2 * kPi;
    // The strict bounds leave out corners on the start or end ray, which are in the list already.
    // A centred midpoint at 25 percent gives 0, an eighth turn and a quarter turn, so two
    // triangles.
    if (a > 0 && a < sweep) angles.push_back(a);
  }
  angles.push_back(sweep);
  std::sort(angles.begin(), angles.end());
  for (size_t i = 0; i + 1 < angles.size(); ++i) {
    // Reversed angles were measured anticlockwise above, so they are negated again for edgePoint,
    // which expects clockwise ones.
    float a0 = _reverse ? -angles[i] : angles[i], a1 = _reverse ? -angles[i + 1] : angles[i + 1];
    tri(m, edgePoint(m, a0), edgePoint(m, a1));
  }
}

void ProgressTimer::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  if (_dirty) rebuild();
  if (_triangles.empty()) return;
  _command.init(_globalZOrder, _sprite->getTexture()->getName(), _sprite->getGLProgram(),
                _sprite->getBlendFunc(), _triangles.data(), _triangles.size(), transform);
  renderer->addCommand(&_command);
}

}  // namespace engine
