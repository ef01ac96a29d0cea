// DrawNode: shapes into triangles.
#include "engine/draw/DrawNode.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"

namespace engine {

namespace {
bool finite(const Vec2& p) { return std::isfinite(p.x) && std::isfinite(p.y); }
constexpr float kPi = 3.14159265358979f;
}  // namespace

DrawNode* DrawNode::create() {
  auto* d = new DrawNode();
  d->autorelease();
  return d;
}

// Asks whether that many more triangles fit, without reserving anything. Callers ask before they
// append, because band() and appendTriangle() do not check the limit themselves.
bool DrawNode::room(size_t triangles) {
  if (_triangles.size() + triangles > kMaxTriangles) {
    logError("ERROR: DrawNode: more than %zu triangles refused", kMaxTriangles);
    return false;
  }
  return true;
}

// Builds a rectangle around the line from two triangles that share the edge b-d. The offset (nx,
// ny) is the line's unit normal times half the width: from (0,0) to (10,0) with width 2 it is
// (0,1), which gives the corners (0,1), (0,-1), (10,1) and (10,-1).
void DrawNode::band(const Vec2& from, const Vec2& to, float width, const Color4B& c) {
  float dx = to.x - from.x, dy = to.y - from.y;
  float len = std::sqrt(dx * dx + dy * dy);
  // Coincident ends have no direction and would divide by zero below, so they add nothing.
  if (len <= 0 || width <= 0) return;
  float nx = -dy / len * width / 2, ny = dx / len * width / 2;
  Vec2 a(from.x + nx, from.y + ny), b(from.x - nx, from.y - ny);
  Vec2 d(to.x + nx, to.y + ny), e(to.x - nx, to.y - ny);
  appendTriangle(_triangles, a, b, d, c);
  appendTriangle(_triangles, d, b, e, c);
}

void DrawNode::disc(const Vec2& centre, float radius, const Color4B& c) {
  if (!(radius > 0)) return;
  // The triangle count grows with the radius: 20 gives 30 triangles, while 4 would give 6 and is
  // raised to 12. From radius 64 on it stays at 96.
  int n = std::clamp(int(radius * 1.5f), 12, 96);
  if (!room(size_t(n))) return;
  for (int i = 0; i < n; ++i) {
    // Each end angle is computed from i + 1 by the formula the next triangle uses for its start,
    // so neighbours share their rim point and leave no gap.
    float a0 = 2 * kPi * float(i) / float(n), a1 = 2 * kPi * float(i + 1) / float(n);
    appendTriangle(_triangles, centre,
                   Vec2(centre.x + radius * std::cos(a0), centre.y + radius * std::sin(a0)),
                   Vec2(centre.x + radius * std::cos(a1), centre.y + radius * std::sin(a1)), c);
  }
}

void DrawNode::drawDot(const Vec2& pos, float radius, const Color4F& colour) {
  // The upper bound on the radius also keeps the float-to-int conversion in disc() within range.
  if (!finite(pos) || !std::isfinite(radius) || radius > 1e5f) {
    logError("ERROR: DrawNode: dot refused");
    return;
  }
  disc(pos, radius, premultiplied(colour));
}

void DrawNode::drawLine(const Vec2& from, const Vec2& to, const Color4F& colour) {
  if (!finite(from) || !finite(to) || !room(2)) return;
  band(from, to, _lineWidth, premultiplied(colour));
}

void DrawNode::drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& colour) {
  // The room asked for here covers the band's two triangles; disc() asks for its own. A radius of
  // 0 or less passes these tests but draws nothing, since band() and disc() both return early.
  if (!finite(from) || !finite(to) || !std::isfinite(radius) || radius > 1e5f || !room(2)) return;
  Color4B c = premultiplied(colour);
  band(from, to, radius * 2, c);
  disc(from, radius, c);
  disc(to, radius, c);
}

void DrawNode::drawTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& colour) {
  if (!finite(a) || !finite(b) || !finite(c) || !room(1)) return;
  appendTriangle(_triangles, a, b, c, premultiplied(colour));
}

bool DrawNode::drawPolygon(const std::vector<Vec2>& points, const Color4F& fill, float borderWidth,
                           const Color4F& border) {
  // An empty polygon counts as success, so callers see false only for refused input.
  if (points.empty()) return true;
  if (points.size() > kMaxPoints || !std::isfinite(borderWidth)) {
    logError("ERROR: DrawNode: polygon of %zu points refused", points.size());
    return false;
  }
  // All points are checked before the first triangle is appended, so a refused polygon leaves the
  // node unchanged.
  for (const Vec2& p : points)
    if (!finite(p)) {
      logError("ERROR: DrawNode: polygon with a point that is no number refused");
      return false;
    }
  // An upper bound: n points need n - 2 triangles for the fan and 2n for the border. Five points
  // use 3 + 10 = 13 of the 15 asked for. The full amount must be free even when no border is
  // drawn.
  if (!room(points.size() * 3)) return false;
  Color4B f = premultiplied(fill);
  for (size_t i = 1; i + 1 < points.size(); ++i)
    appendTriangle(_triangles, points[0], points[i], points[i + 1], f);
  if (borderWidth > 0 && points.size() > 1) {
    Color4B b = premultiplied(border);
    // The modulo closes the outline from the last point back to the first. band() centres its
    // width on the edge, so doubling borderWidth puts that much on each side of it.
    for (size_t i = 0; i < points.size(); ++i)
      band(points[i], points[(i + 1) % points.size()], borderWidth * 2, b);
  }
  return true;
}

// Appends up to two triangles for each pair of neighbouring points and checks neither coordinates
// nor room; curve() does both beforehand.
void DrawNode::strip(const std::vector<Vec2>& points, const Color4F& colour) {
  Color4B c = premultiplied(colour);
  for (size_t i = 0; i + 1 < points.size(); ++i) band(points[i], points[i + 1], _lineWidth, c);
}

// Samples the curve at segments + 1 evenly spaced values of t and joins the samples with straight
// bands. kind is used only in the log message.
bool DrawNode::curve(const char* kind, const Vec2* points, int count, unsigned segments,
                     const Color4F& colour) {
  bool ok = segments > 0 && segments <= kMaxSegments;
  for (int i = 0; i < count; ++i) ok = ok && finite(points[i]);
  if (!ok) {
    logError("ERROR: DrawNode: %s Bezier of %u segments refused (1 to %u)", kind, segments,
             kMaxSegments);
    return false;
  }
  // Two triangles per segment is the most strip() can add; samples that coincide add none.
  if (!room(size_t(segments) * 2)) return false;
  std::vector<Vec2> pts(segments + 1);
  for (unsigned i = 0; i <= segments; ++i) {
    // Bernstein weights of the curve's degree (count - 1).
    float t = float(i) / float(segments), u = 1 - t;
    // The weights sum to 1 for every t. The quadratic case overwrites the first three, and the
    // loop below stops at count, so the fourth is then not read. At t = 0.5 the quadratic weights
    // are 0.25, 0.5 and 0.25. At t = 0 and t = 1 one weight is 1 and the rest 0, so the curve
    // meets its end points.
    float w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    if (count == 3) w[0] = u * u, w[1] = 2 * u * t, w[2] = t * t;
    float x = 0, y = 0;
    for (int k = 0; k < count; ++k) x += w[k] * points[k].x, y += w[k] * points[k].y;
    pts[i] = Vec2(x, y);
  }
  strip(pts, colour);
  return true;
}

bool DrawNode::drawCubicBezier(const Vec2& o, const Vec2& c1, const Vec2& c2, const Vec2& d,
                               unsigned segments, const Color4F& colour) {
  const Vec2 points[] = {o, c1, c2, d};
  return curve("cubic", points, 4, segments, colour);
}

bool DrawNode::drawQuadBezier(const Vec2& o, const Vec2& c, const Vec2& d, unsigned segments,
                              const Color4F& colour) {
  const Vec2 points[] = {o, c, d};
  return curve("quadratic", points, 3, segments, colour);
}

void DrawNode::clear() { _triangles.clear(); }

void DrawNode::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  if (_triangles.empty()) return;
  // Fetched on every draw rather than kept, because the texture may have been made again under a
  // new name since the last frame.
  Texture2D* white = whiteTexture();
  _command.init(
      _globalZOrder, white->getName(),
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR),
      _blendFunc, _triangles.data(), _triangles.size(), transform);
  // The renderer is handed the address of a member, so the command outlives this call.
  renderer->addCommand(&_command);
}

}  // namespace engine
