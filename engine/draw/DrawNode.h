// DrawNode: shapes scripts draw (dots, lines, thick segments, triangles,
// polygons, Bézier curves), kept until clear() and drawn every frame as one
// batch of triangles (Geometry.h).
//
// Each operation checks its input and refuses with a log line, drawing
// nothing: curve segment counts outside 1..kMaxSegments, polygons of more
// than kMaxPoints points, coordinates that are not finite. The node holds at
// most kMaxTriangles triangles; operations past that are refused likewise.
//
// Threads: frame-loop thread only.
#pragma once

#include <cmath>
#include <vector>

#include "engine/draw/Geometry.h"
#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class DrawNode : public Node {
 public:
  static constexpr unsigned kMaxSegments = 4096;
  static constexpr size_t kMaxPoints = 65536;
  static constexpr size_t kMaxTriangles = 1 << 20;

  static DrawNode* create();

  void drawDot(const Vec2& pos, float radius, const Color4F& colour);
  // A line lineWidth wide.
  void drawLine(const Vec2& from, const Vec2& to, const Color4F& colour);
  // A line 2 * radius wide with round ends.
  void drawSegment(const Vec2& from, const Vec2& to, float radius, const Color4F& colour);
  void drawTriangle(const Vec2& a, const Vec2& b, const Vec2& c, const Color4F& colour);
  // Filled as a fan from the first point (convex polygons), then the border
  // (borderWidth > 0) around the closed outline. Empty: nothing.
  bool drawPolygon(const std::vector<Vec2>& points, const Color4F& fill, float borderWidth,
                   const Color4F& border);
  bool drawCubicBezier(const Vec2& origin, const Vec2& c1, const Vec2& c2, const Vec2& dest,
                       unsigned segments, const Color4F& colour);
  bool drawQuadBezier(const Vec2& origin, const Vec2& control, const Vec2& dest, unsigned segments,
                      const Color4F& colour);
  void clear();

  void setBlendFunc(const BlendFunc& f) { _blendFunc = f; }
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  void setLineWidth(float w) { _lineWidth = std::isfinite(w) && w > 0 ? w : 1; }
  float getLineWidth() const { return _lineWidth; }
  size_t getTriangleCount() const { return _triangles.size(); }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

 private:
  bool room(size_t triangles);
  void band(const Vec2& from, const Vec2& to, float width, const Color4B& c);
  void disc(const Vec2& centre, float radius, const Color4B& c);
  void strip(const std::vector<Vec2>& points, const Color4F& colour);
  // A Bezier curve of count control points (3 or 4) as a strip.
  bool curve(const char* kind, const Vec2* points, int count, unsigned segments,
             const Color4F& colour);
  std::vector<V3F_C4B_T2F_Quad> _triangles;
  QuadCommand _command;
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  float _lineWidth = 1;
};

}  // namespace engine
