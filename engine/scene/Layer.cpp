// Layer, LayerColor and LayerGradient.
#include "engine/scene/Layer.h"

#include <algorithm>
#include <cmath>

#include "engine/base/Director.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"

namespace engine {

// Builds window-sized layer nodes and draws the coloured ones as a single blended quad. Colour
// reaches the screen in two steps: updateCornerColors() turns the displayed colour and opacity
// into four corner values, and draw() queues a command whose callback transforms the corners and
// hands both arrays to GL, which blends between the corners. The gradient overrides just the
// corner step and shares the rest of the path. The create functions return autoreleased objects,
// so a caller that keeps one must retain it or add it to a parent.
Layer* Layer::create() {
  auto* l = new Layer();
  l->autorelease();
  return l;
}

// With the anchor ignored, the position places the bottom-left corner, while rotation and scaling
// still pivot on the centre: (400, 300) in an 800 by 600 window.
Layer::Layer() {
  _ignoreAnchorPointForPosition = true;
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setContentSize(Director::getInstance()->getWinSize());
}

// --- LayerColor ---

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  auto* l = new LayerColor();
  l->initWithColor(color, width, height);
  l->autorelease();
  return l;
}

// During construction this call reaches LayerColor's own version even for a gradient, whose
// corners are first computed by initWithColor().
LayerColor::LayerColor() { updateCornerColors(); }

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  Size win = Director::getInstance()->getWinSize();
  _realColor = _displayedColor = Color3B(color.r, color.g, color.b);
  _realOpacity = _displayedOpacity = color.a;
  // Zero is kept as a real size; just negative values fall back to the window's.
  setContentSize(Size(width >= 0 ? width : win.width, height >= 0 ? height : win.height));
  updateCornerColors();
  return true;
}

void LayerColor::updateCornerColors() {
  Color4F c(_displayedColor.r / 255.f, _displayedColor.g / 255.f, _displayedColor.b / 255.f,
            _displayedOpacity / 255.f);
  for (auto& k : _corners) k = c;
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  // Parents can change the displayed colour through cascading without telling the layer, so the
  // corners are refreshed at each draw.
  updateCornerColors();
  _drawTransform = transform;
  // The callback reads the transform, size, blending and corners through this when it runs, so the
  // layer must still be alive then.
  _command.init(_globalZOrder, [this, renderer]() {
    GLProgram* p =
        GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_COLOR);
    if (!p) return;
    float w = _contentSize.width, h = _contentSize.height;
    // Same order as _corners, as a strip needs: triangles 0-1-2 and 1-2-3 cover the quad.
    Vec3 corners[4] = {
        _drawTransform.transformPoint(Vec3(0, 0, 0)), _drawTransform.transformPoint(Vec3(w, 0, 0)),
        _drawTransform.transformPoint(Vec3(0, h, 0)), _drawTransform.transformPoint(Vec3(w, h, 0))};
    float verts[12];
    for (int i = 0; i < 4; ++i) {
      verts[i * 3] = corners[i].x;
      verts[i * 3 + 1] = corners[i].y;
      verts[i * 3 + 2] = corners[i].z;
    }
    renderer->useProgram(p->getProgram());
    p->use(renderer->getProjection());
    renderer->setBlend(_blendFunc);
    // With a buffer bound, GL would take the two array pointers below as offsets into it.
    ENGINE_GL(glBindBuffer(GL_ARRAY_BUFFER, 0));
    glEnableVertexAttribArray(GLProgram::ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::ATTRIB_COLOR);
    // No texture coordinates are supplied, so their array is off for this draw and switched back
    // on after it.
    glDisableVertexAttribArray(GLProgram::ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, verts);
    glVertexAttribPointer(GLProgram::ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _corners);
    ENGINE_GL(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    glEnableVertexAttribArray(GLProgram::ATTRIB_TEX_COORD);
  });
  renderer->addCommand(&_command);
}

// --- LayerGradient ---

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end,
                                     const Vec2& direction) {
  // The colours and direction must be set before initWithColor(), which computes the corners from
  // them. White at full opacity leaves the gradient untinted.
  auto* l = new LayerGradient();
  l->_start = start;
  l->_end = end;
  l->_vector = (direction.x == 0 && direction.y == 0) ? Vec2(0, -1) : direction;
  l->initWithColor(Color4B(255, 255, 255, 255), -1, -1);
  l->autorelease();
  return l;
}

void LayerGradient::setVector(const Vec2& v) {
  _vector = (v.x == 0 && v.y == 0) ? Vec2(0, -1) : v;
  updateCornerColors();
}

void LayerGradient::updateCornerColors() {
  // The gradient runs from start to end along the direction; each corner takes
  // the colour of its projection onto the direction, across the layer.
  float len = _vector.length();
  Vec2 u = len > 0 ? _vector / len : Vec2(0, -1);
  // Corners relative to the centre, in units of half the size.
  const Vec2 corners[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  float reach = std::fabs(u.x) + std::fabs(u.y);  // projection of a corner at most
  float opacity = _displayedOpacity / 255.f;
  for (int i = 0; i < 4; ++i) {
    // For direction (0, -1) reach is 1: the bottom corners give (1 / 1 + 1) / 2 = 1, the end
    // colour, and the top ones 0, the start colour. For a (1, 1) diagonal the two side corners get
    // 0.5.
    float t = reach > 0 ? (corners[i].dot(u) / reach + 1) / 2 : 0;  // 0 at start side, 1 at end
    auto mix = [t](uint8_t a, uint8_t b) { return (a + (b - a) * t) / 255.f; };
    Color3B d = _displayedColor;  // the node's tint multiplies the gradient
    _corners[i] = Color4F(mix(_start.r, _end.r) * d.r / 255.f, mix(_start.g, _end.g) * d.g / 255.f,
                          mix(_start.b, _end.b) * d.b / 255.f, mix(_start.a, _end.a) * opacity);
  }
}

}  // namespace engine
