// CDrawNode and CProgressTimer: shapes and progress bars.
#include "engine/draw/DrawNode.h"

#include <string>
#include <vector>

#include "engine/draw/ProgressTimer.h"
#include "engine/sprite/Sprite.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"

using engine::Color4F;
using engine::DrawNode;
using engine::ProgressTimer;
using engine::Sprite;
using engine::Vec2;
using uc = unsigned char;

namespace {

using BDraw = catalogue::Bind<ClassId::DrawNode, DrawNode>;
using BProgress = catalogue::Bind<ClassId::ProgressTimer, ProgressTimer>;

Color4F colour(uc r, uc g, uc b, uc a) {
  // All four channels, alpha included, are scaled from 0..255 to 0..1: (255, 128, 0, 255) becomes
  // about (1, 0.502, 0, 1). The shape functions below all convert their colours here.
  return Color4F(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f);
}

// The parameters of this and the following shape functions must match their signatures in
// kDrawMethods in number, type and order; here "fffBBBB" is three floats and four bytes.
void drawDot(DrawNode* d, float x, float y, float radius, uc r, uc g, uc b, uc a) {
  d->drawDot(Vec2(x, y), radius, colour(r, g, b, a));
}
void drawLine(DrawNode* d, float x1, float y1, float x2, float y2, uc r, uc g, uc b, uc a) {
  d->drawLine(Vec2(x1, y1), Vec2(x2, y2), colour(r, g, b, a));
}
// This differs from drawLine in the radius, which the script gives after the two points and before
// the colour.
void drawSegment(DrawNode* d, float x1, float y1, float x2, float y2, float radius, uc r, uc g,
                 uc b, uc a) {
  d->drawSegment(Vec2(x1, y1), Vec2(x2, y2), radius, colour(r, g, b, a));
}
void drawTriangle(DrawNode* d, float x1, float y1, float x2, float y2, float x3, float y3, uc r,
                  uc g, uc b, uc a) {
  d->drawTriangle(Vec2(x1, y1), Vec2(x2, y2), Vec2(x3, y3), colour(r, g, b, a));
}

// points: a list or tuple of (x, y) pairs; anything else raises TypeError
// and draws nothing.
PyObject* drawPolygon(DrawNode* d, PyObject* points, uc r, uc g, uc b, uc a, float borderWidth,
                      uc br, uc bg, uc bb, uc ba) {
  // The size and item macros used below read the object's memory directly and are valid only for a
  // list or a tuple, so other sequences must be turned away first.
  if (!PyList_Check(points) && !PyTuple_Check(points))
    return wrap::failArg("DrawPolygon", "needs a list of (x, y) pairs");
  Py_ssize_t n = PySequence_Fast_GET_SIZE(points);
  // The limit is tested before the vector is allocated, so an oversized list costs no memory. It
  // raises ValueError, while a wrong shape of the data raises TypeError.
  if (size_t(n) > DrawNode::kMaxPoints) {
    PyErr_Format(PyExc_ValueError, "DrawPolygon takes at most %zu points", DrawNode::kMaxPoints);
    return nullptr;
  }
  // All points are collected before anything is drawn, so a bad pair in the middle of the list
  // leaves the node as it was.
  std::vector<Vec2> pts(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(points, i);
    float xy[2];
    // A pair may be a list or a tuple. If the item is neither, readNumbers is not called and no
    // exception is set yet, so failArg raises one. If readNumbers has already raised its own, that
    // one is kept.
    if (!(PyList_Check(item) || PyTuple_Check(item)) ||
        !wrap::readNumbers(item, xy, 2, "DrawPolygon needs a list of (x, y) pairs"))
      return PyErr_Occurred() ? nullptr
                              : wrap::failArg("DrawPolygon", "needs a list of (x, y) pairs");
    pts[size_t(i)] = Vec2(xy[0], xy[1]);
  }
  // An empty list passes every check and arrives here with no points. The first colour is given
  // before the border width and the second after it, in the script's own order.
  d->drawPolygon(pts, colour(r, g, b, a), borderWidth, colour(br, bg, bb, ba));
  // The function returns a Python object so that it can report errors, and therefore has to return
  // None itself; the void shape functions do not.
  Py_RETURN_NONE;
}

void drawCubic(DrawNode* d, float ox, float oy, float c1x, float c1y, float c2x, float c2y,
               float dx, float dy, unsigned int segments, uc r, uc g, uc b, uc a) {
  // The curve takes four points, in the order in which the script gives them, then the number of
  // segments. That number is passed on unchanged.
  d->drawCubicBezier(Vec2(ox, oy), Vec2(c1x, c1y), Vec2(c2x, c2y), Vec2(dx, dy), segments,
                     colour(r, g, b, a));
}
void drawQuad(DrawNode* d, float ox, float oy, float cx, float cy, float dx, float dy,
              unsigned int segments, uc r, uc g, uc b, uc a) {
  // A quadratic curve has one control point where the cubic one has two, so the script gives six
  // coordinates instead of eight.
  d->drawQuadBezier(Vec2(ox, oy), Vec2(cx, cy), Vec2(dx, dy), segments, colour(r, g, b, a));
}

const wrap::Method kDrawMethods[] = {
    BDraw::def<"DrawDot", "fffBBBB", drawDot>(),
    BDraw::def<"DrawLine", "ffffBBBB", drawLine>(),
    BDraw::def<"DrawSegment", "fffffBBBB", drawSegment>(),
    BDraw::def<"DrawTriangle", "ffffffBBBB", drawTriangle>(),
    BDraw::def<"DrawPolygon", "OBBBBfBBBB->None", drawPolygon>(),
    BDraw::def<"DrawCubicBezier", "ffffffffIBBBB", drawCubic>(),
    BDraw::def<"DrawQuadraticBezier", "ffffffIBBBB", drawQuad>(),
    BDraw::def<"Clear", "", &DrawNode::clear>(),
    BDraw::def<"SetBlendFunc", "II",
               [](DrawNode* d, unsigned int src, unsigned int dst) {
                 // The two factors are handed to the engine as given, the source first.
                 // GetBlendFunc returns them as two numbers as well.
                 d->setBlendFunc(engine::BlendFunc{src, dst});
               }>(),
    BDraw::def<"GetBlendFunc", "->II", &DrawNode::getBlendFunc>(),
    BDraw::def<"SetLineWidth", "f", &DrawNode::setLineWidth>(),
};

bool initWithFile(ProgressTimer* p, std::string_view file) {
  // The sprite starts empty and is loaded in the next step. If loading fails, && stops there: the
  // script gets False and the timer keeps the sprite it had.
  Sprite* s = Sprite::create();
  return s->initWithFile(std::string(file)) && p->initWithSprite(s);
}

void setType(ProgressTimer* p, int type) {
  // Only 1 selects the bar. Every other number, such as 0, 2 or -1, gives the radial type, so no
  // value is rejected.
  p->setType(type == 1 ? ProgressTimer::Type::BAR : ProgressTimer::Type::RADIAL);
}

// InitWithSprite answers False for a null sprite without calling the engine, while SetSprite
// passes its argument straight on. IsReverseDirection and SetReverseProgress read and write the
// same engine property despite their different names. Points and rates are set as two floats and
// come back as two floats.
const wrap::Method kProgressMethods[] = {
    BProgress::def<"InitWithFile", "s->B", initWithFile>(),
    BProgress::def<"InitWithSprite", "O->B",
                   [](ProgressTimer* p, Sprite* s) { return s && p->initWithSprite(s); }>(),
    BProgress::def<"GetType", "->i", [](ProgressTimer* p) { return int(p->getType()); }>(),
    BProgress::def<"SetType", "i", setType>(),
    BProgress::def<"GetPercentage", "->f", &ProgressTimer::getPercentage>(),
    BProgress::def<"SetPercentage", "f", &ProgressTimer::setPercentage>(),
    BProgress::def<"GetSprite", "->CSprite", &ProgressTimer::getSprite>(),
    BProgress::def<"SetSprite", "O", &ProgressTimer::setSprite>(),
    BProgress::def<"IsReverseDirection", "->B", &ProgressTimer::isReverseDirection>(),
    BProgress::def<"SetReverseProgress", "B", &ProgressTimer::setReverseDirection>(),
    BProgress::def<"GetMidpoint", "->ff", &ProgressTimer::getMidpoint>(),
    BProgress::def<"SetMidpoint", "ff",
                   [](ProgressTimer* p, float x, float y) { p->setMidpoint(Vec2(x, y)); }>(),
    BProgress::def<"GetBarChangeRate", "->ff", &ProgressTimer::getBarChangeRate>(),
    BProgress::def<"SetBarChangeRate", "ff",
                   [](ProgressTimer* p, float x, float y) { p->setBarChangeRate(Vec2(x, y)); }>(),
    BProgress::def<"SetAnchorPoint", "ff",
                   [](ProgressTimer* p, float x, float y) { p->setAnchorPoint(Vec2(x, y)); }>(),
};

// The new timer has not been given a sprite: the script supplies one afterwards with InitWithFile,
// InitWithSprite or SetSprite.
ProgressTimer* createProgress() {
  auto* p = new ProgressTimer();
  // Autorelease hands the reference created by new to the engine's pool, so the pointer can be
  // returned without an owner. Whoever keeps the timer has to hold a reference of its own before
  // the pool is drained.
  p->autorelease();
  return p;
}

}  // namespace

RPG_BIND_CLASS(DrawNode, kDrawMethods, BDraw::init<[] { return DrawNode::create(); }>);
// The constructor takes no arguments, because createProgress has none.
RPG_BIND_CLASS(ProgressTimer, kProgressMethods, BProgress::init<createProgress>);
