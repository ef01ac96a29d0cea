// ClippingNode: the stencil path.
#include "engine/clip/ClippingNode.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgram.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/sprite/Sprite.h"

namespace engine {

namespace {

// The clipping nodes being drawn, outermost first: their bits and the
// stencil values their content needs.
struct Level {
  GLuint mask;
  GLuint ref;
};
std::vector<Level> g_levels;

// Folds the open levels into one stencil test, so a fragment must satisfy every ancestor at once.
// With a plain node on bit 0 and an inverted one inside it on bit 1, mask is 3 and ref is 1:
// content is drawn where bit 0 is set and bit 1 is clear. The write mask of 0 keeps that content
// from altering the bits.
void applyLevels() {
  if (g_levels.empty()) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  GLuint mask = 0, ref = 0;
  for (const Level& l : g_levels) {
    mask |= l.mask;
    ref |= l.ref;
  }
  glEnable(GL_STENCIL_TEST);
  glStencilMask(0);
  glStencilFunc(GL_EQUAL, GLint(ref), mask);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// Gives every sprite of the stencil's subtree `program` (null: their own
// again), returning the ones it changed.
void setStencilPrograms(Node* node, GLProgram* program, std::vector<Sprite*>& changed) {
  if (auto* s = dynamic_cast<Sprite*>(node)) {
    s->setGLProgram(program);
    changed.push_back(s);
  }
  for (Node* c : node->getChildren()) setStencilPrograms(c, program, changed);
}

}  // namespace

ClippingNode* ClippingNode::create(const Size& size) {
  auto* c = new ClippingNode();
  c->setContentSize(size);
  c->autorelease();
  return c;
}

ClippingNode::~ClippingNode() { clearRef(_stencil); }

void ClippingNode::setStencil(Node* stencil) {
  if (stencil == _stencil) return;
  // The stencil is not a child, so enter and exit have to be forwarded by hand. The old one exits
  // before setRef gives up the reference that may be keeping it alive.
  if (_stencil && _running) _stencil->onExit();
  setRef(_stencil, stencil);
  if (_stencil && _running) _stencil->onEnter();
}

void ClippingNode::setAlphaThreshold(float t) {
  // NaN and infinities become 1, which turns the alpha test off.
  _alphaThreshold = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 1.0f;
}

void ClippingNode::onEnter() {
  Node::onEnter();
  if (_stencil) _stencil->onEnter();
}

void ClippingNode::onExit() {
  if (_stencil) _stencil->onExit();
  Node::onExit();
}

void ClippingNode::beginStencil() {
  // The depth of open levels picks the bit: the outermost node gets layer 0 and bit 1, the third
  // one layer 2 and bit 4. At layer 8 no level is pushed later, so endClip must not pop one
  // either.
  _layer = int(g_levels.size());
  if (_layer >= 8) {
    logError("ERROR: ClippingNode: more than 8 nested clipping nodes; this one does not clip");
    return;
  }
  GLuint bit = 1u << _layer;
  glEnable(GL_STENCIL_TEST);
  glStencilMask(bit);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);  // only this node's bit (the write mask)
  // Every stencil fragment (that the alpha test keeps) writes the bit; none is drawn.
  glStencilFunc(GL_NEVER, GLint(bit), bit);
  glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  if (_alphaThreshold < 1) {
    GLProgram* p = GLProgramCache::getInstance()->getGLProgram(
        GLProgramCache::SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEST);
    if (p) p->setUniform1f("u_alpha_value", _alphaThreshold);
  }
}

void ClippingNode::beginContent() {
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (_layer >= 8) return;
  GLuint bit = 1u << _layer;
  // Inverted content wants the bit still at 0, where the stencil left no fragment.
  g_levels.push_back({bit, _inverted ? 0u : bit});
  applyLevels();
}

void ClippingNode::endClip() {
  if (_layer < 8 && !g_levels.empty()) g_levels.pop_back();
  // glClear obeys the write mask, so all eight bits are opened again for later clears. If an outer
  // level remains, applyLevels sets the mask back to 0.
  glStencilMask(0xFF);
  applyLevels();
  _layer = -1;
}

void ClippingNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) {
  if (!_visible) return;
  if (!_stencil || !_stencil->isVisible()) {
    // Nothing to clip by: an inverted node shows everything, a plain one nothing.
    if (_inverted) Node::visit(renderer, parentTransform, parentFlags);
    return;
  }
  uint32_t flags = processParentFlags(parentTransform, parentFlags);
  constexpr float kFirst = std::numeric_limits<float>::lowest();
  constexpr float kLast = std::numeric_limits<float>::max();
  _group.init(_globalZOrder);
  renderer->pushGroup(&_group);
  // The stencil steps run as callbacks when the renderer reaches them, not during this visit. This
  // command, the stencil group and _afterStencil share the lowest z, so their order rests on the
  // order they are added in.
  _before.init(kFirst, [this] { beginStencil(); });
  renderer->addCommand(&_before);
  _stencilGroup.init(kFirst);
  renderer->pushGroup(&_stencilGroup);
  std::vector<Sprite*> changed;
  if (_alphaThreshold < 1)
    setStencilPrograms(_stencil,
                       GLProgramCache::getInstance()->getGLProgram(
                           GLProgramCache::SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEST),
                       changed);
  // The stencil is visited with this node's own transform, so it is placed in the same space as
  // the children.
  _stencil->visit(renderer, _modelViewTransform, flags);
  for (Sprite* s : changed) s->setGLProgram(nullptr);
  renderer->popGroup();
  _afterStencil.init(kFirst, [this] { beginContent(); });
  renderer->addCommand(&_afterStencil);
  sortAllChildren();
  for (Node* child : _children) child->visit(renderer, _modelViewTransform, flags);
  _after.init(kLast, [this] { endClip(); });
  renderer->addCommand(&_after);
  renderer->popGroup();
}

}  // namespace engine
