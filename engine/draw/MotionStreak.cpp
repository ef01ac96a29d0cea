// MotionStreak: points, fading and the ribbon's quads.
#include "engine/draw/MotionStreak.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

MotionStreak* MotionStreak::create() {
  auto* m = new MotionStreak();
  m->autorelease();
  return m;
}

MotionStreak3D* MotionStreak3D::create() {
  auto* m = new MotionStreak3D();
  m->autorelease();
  return m;
}

MotionStreak::~MotionStreak() { clearRef(_texture); }

bool MotionStreak::initWithFile(const std::string& file, float fade, float minSegment, float stroke,
                                const Color3B& colour) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  if (!t) return false;  // the cache logged why
  return initWithTexture(t, fade, minSegment, stroke, colour);
}

bool MotionStreak::initWithTexture(Texture2D* texture, float fade, float minSegment, float stroke,
                                   const Color3B& colour) {
  // Written as !(x > 0) so that NaN is refused together with zero and negative values. Nothing has
  // been changed at this point, so a refused call leaves an earlier setup running.
  if (!texture || !(fade > 0) || !std::isfinite(fade) || !std::isfinite(minSegment) ||
      !(stroke > 0) || !std::isfinite(stroke)) {
    logError("ERROR: MotionStreak: fade %g, segment %g, stroke %g refused", double(fade),
             double(minSegment), double(stroke));
    return false;
  }
  setTexture(texture);
  _fade = fade;
  // A negative minimum becomes 0; its square in update() would otherwise act like a positive
  // distance.
  _minSegment = std::max(0.0f, minSegment);
  _stroke = stroke;
  setColor(colour);
  _points.clear();
  _ready = true;
  scheduleUpdate();
  return true;
}

void MotionStreak::setTexture(Texture2D* texture) {
  // Null is ignored, so a texture once set can be replaced but not removed. setRef() retains the
  // new one before it releases the old.
  if (texture) setRef(_texture, texture);
}

void MotionStreak::reset() { _points.clear(); }

// Ages the points, drops the expired ones and then records the current position, in that order, so
// a new point starts at age 0. Points are stored oldest first and age together, so only the front
// needs testing for expiry.
void MotionStreak::update(float dt) {
  if (!_ready) return;
  // A negative or NaN step counts as no time; NaN would otherwise stay in the ages and stop points
  // from expiring.
  if (!(dt > 0)) dt = 0;
  for (Point& p : _points) p.age += dt;
  while (!_points.empty() && _points.front().age >= _fade) _points.erase(_points.begin());
  Vec2 at = _position;
  // With no points left the position is recorded even if the node stands still, which gives the
  // next movement a point to start from.
  bool moved = _points.empty();
  if (!moved) {
    const Vec2& last = _points.back().pos;
    float dx = at.x - last.x, dy = at.y - last.y;
    // Compares squared lengths to avoid a root: with a minimum of 3, a move of (2,2) gives 8 < 9
    // and is skipped, while (3,1) gives 10 and is recorded. The second test matters when the
    // minimum is 0, where a resting node would otherwise add a duplicate every frame.
    moved = dx * dx + dy * dy >= _minSegment * _minSegment && (dx != 0 || dy != 0);
  }
  if (moved) {
    // At the limit the oldest point makes way, so the tail shortens before its fade time is over.
    if (_points.size() >= kMaxPoints) _points.erase(_points.begin());
    _points.push_back({at, 0});
  }
}

Vec2 MotionStreak::across(const Vec2& dir) const { return Vec2(-dir.y, dir.x); }

Vec2 MotionStreak3D::across(const Vec2& dir) const {
  // (dir, 0) x axis, seen in the plane.
  Vec3 d(dir.x, dir.y, 0);
  // As d.z is 0, the in-plane part is (d.y, -d.x) times the axis's z. For movement (1,0) and the
  // default axis this is (0,-1), the opposite side from the base class.
  Vec3 c(d.y * _axis.z - d.z * _axis.y, d.z * _axis.x - d.x * _axis.z,
         d.x * _axis.y - d.y * _axis.x);
  float len = std::sqrt(c.x * c.x + c.y * c.y);
  // An axis lying in the plane leaves no in-plane part to normalise, so the flat ribbon's
  // direction is used.
  if (len < 1e-6f) return Vec2(-dir.y, dir.x);
  return Vec2(c.x / len, c.y / len);
}

void MotionStreak3D::setSweepAxis(const Vec3& axis) {
  if (std::isfinite(axis.x) && std::isfinite(axis.y) && std::isfinite(axis.z)) _axis = axis;
}

void MotionStreak::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  // A ribbon needs two points; this also keeps n below at 1 or more, so the divisions by it are
  // sound.
  if (!_texture || _points.size() < 2) return;
  _quads.clear();
  // The points are in the parent's space; the ribbon is drawn there, so it
  // stays behind while the node moves on.
  Vec2 shift(-_position.x, -_position.y);
  // Finds the two ribbon edges at point i. The direction runs from the previous point to the next,
  // or to the point itself at either end, which smooths corners: between (0,0) and (10,10) it is
  // the diagonal. Adjacent quads compute the same edges for their shared point, so they join
  // without gaps. If both neighbours coincide the direction stays zero, and so does the width
  // there.
  auto edge = [&](size_t i, Vec2& a, Vec2& b) {
    const Vec2& p = _points[i].pos;
    const Vec2& q = _points[i + 1 < _points.size() ? i + 1 : i].pos;
    const Vec2& o = _points[i > 0 ? i - 1 : i].pos;
    Vec2 dir(q.x - o.x, q.y - o.y);
    float len = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    if (len > 0) dir = Vec2(dir.x / len, dir.y / len);
    Vec2 n = across(dir);
    float h = _stroke / 2;
    a = Vec2(p.x + n.x * h + shift.x, p.y + n.y * h + shift.y);
    b = Vec2(p.x - n.x * h + shift.x, p.y - n.y * h + shift.y);
  };
  // Premultiplied colour that fades with age: with a fade of 2, an age of 0.5 and full opacity, a
  // is 0.75, so a red of 200 becomes 150 and alpha becomes 191.
  auto colour = [&](size_t i) {
    float life = std::clamp(1 - _points[i].age / _fade, 0.0f, 1.0f);
    float a = life * float(_displayedOpacity) / 255.0f;
    return Color4B(uint8_t(_displayedColor.r * a), uint8_t(_displayedColor.g * a),
                   uint8_t(_displayedColor.b * a), uint8_t(255 * a));
  };
  float n = float(_points.size() - 1);
  for (size_t i = 0; i + 1 < _points.size(); ++i) {
    Vec2 a0, b0, a1, b1;
    edge(i, a0, b0);
    edge(i + 1, a1, b1);
    Color4B c0 = colour(i), c1 = colour(i + 1);
    // The texture is stretched once over the whole ribbon by point index, not by distance: v is 0
    // at the oldest point and 1 at the newest, so three points get 0, 0.5 and 1.
    float v0 = float(i) / n, v1 = float(i + 1) / n;
    V3F_C4B_T2F_Quad q{};
    q.bl.vertices = Vec3(b0.x, b0.y, 0);
    q.tl.vertices = Vec3(a0.x, a0.y, 0);
    q.br.vertices = Vec3(b1.x, b1.y, 0);
    q.tr.vertices = Vec3(a1.x, a1.y, 0);
    q.bl.texCoords = {1, v0};
    q.tl.texCoords = {0, v0};
    q.br.texCoords = {1, v1};
    q.tr.texCoords = {0, v1};
    q.bl.colors = q.tl.colors = c0;
    q.br.colors = q.tr.colors = c1;
    _quads.push_back(q);
  }
  _command.init(
      _globalZOrder, _texture->getName(),
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR),
      _blendFunc, _quads.data(), _quads.size(), transform);
  renderer->addCommand(&_command);
}

}  // namespace engine
