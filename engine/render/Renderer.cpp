// Renderer: sort, batch, draw.
#include "engine/render/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgram.h"

namespace engine {

Renderer::Renderer() = default;

V3F_C4B_T2F_Quad* Renderer::growQuads(size_t count) {
  // Callers never pass a batch's limit (render() flushes first).
  if (!_quadStorage)
    _quadStorage.reset(static_cast<V3F_C4B_T2F_Quad*>(
        ::operator new(kMaxQuadsPerBatch * sizeof(V3F_C4B_T2F_Quad))));
  V3F_C4B_T2F_Quad* at = _quadStorage.get() + _quadsUsed;
  _quadsUsed += count;
  return at;
}

Renderer::~Renderer() { releaseGLResources(); }

void Renderer::releaseGLResources() {
  // Buffers of a context that is gone are only forgotten: their names are
  // dead, and another context may use the numbers.
  if (_buffersReady && _bufferContext == glContextGeneration()) {
    for (VertexBuffer& b : _vbos) glDeleteBuffers(1, &b.name);
    glDeleteBuffers(1, &_ibo);
  }
  _vbos.clear();
  _vbosUsed = 0;
  _ibo = 0;
  _buffersReady = false;
  invalidateState();
}

void Renderer::addCommand(RenderCommand* command) {
  if (!command) return;
  if (_rendering) {
    // Queued by a command while the frame draws (a capture's callback asking
    // for the next capture): it belongs to the next frame.
    _nextFrame.push_back(command);
    return;
  }
  (_openGroups.empty() ? _commands : _openGroups.back()->_commands).push_back(command);
}

bool Renderer::eraseCommand(std::vector<RenderCommand*>& queue, RenderCommand* command) {
  bool found = false;
  for (size_t i = 0; i < queue.size();) {
    if (queue[i] == command) {
      queue.erase(queue.begin() + std::ptrdiff_t(i));
      found = true;
      continue;
    }
    if (queue[i]->getType() == RenderCommand::Type::GROUP)
      found = eraseCommand(static_cast<GroupCommand*>(queue[i])->_commands, command) || found;
    ++i;
  }
  return found;
}

void Renderer::removeCommand(RenderCommand* command) {
  if (!command) return;
  eraseCommand(_nextFrame, command);
  if (_rendering) return;  // the queue being drawn stays as it is
  eraseCommand(_commands, command);
  if (command->getType() == RenderCommand::Type::GROUP)
    _openGroups.erase(std::remove(_openGroups.begin(), _openGroups.end(), command),
                      _openGroups.end());
}

void Renderer::pushGroup(GroupCommand* group) {
  if (!group) return;
  if (std::find(_openGroups.begin(), _openGroups.end(), group) != _openGroups.end()) {
    logError("Engine: a render group opened inside itself is ignored");
    return;
  }
  group->_commands.clear();  // one visit per frame; the last one counts
  addCommand(group);
  _openGroups.push_back(group);
}

void Renderer::popGroup() {
  if (!_openGroups.empty()) _openGroups.pop_back();
}

void Renderer::clearQueue(std::vector<RenderCommand*>& queue) {
  for (RenderCommand* c : queue)
    if (c->getType() == RenderCommand::Type::GROUP)
      clearQueue(static_cast<GroupCommand*>(c)->_commands);
  queue.clear();
}

void Renderer::clear() {
  clearQueue(_commands);
  _nextFrame.clear();
  _openGroups.clear();
  _batch.clear();
  _quadsUsed = 0;
}

void Renderer::invalidateState() {
  _currentProgram = UINT32_MAX;
  _currentTexture = UINT32_MAX;
  _currentBlend = {UINT32_MAX, UINT32_MAX};
}

void Renderer::useProgram(uint32_t program) {
  if (program == _currentProgram) return;
  _currentProgram = program;
  ENGINE_GL(glUseProgram(program));
}

void Renderer::bindTexture(uint32_t texture) {
  if (texture == _currentTexture) return;
  _currentTexture = texture;
  glActiveTexture(GL_TEXTURE0);
  ENGINE_GL(glBindTexture(GL_TEXTURE_2D, texture));
}

void Renderer::setBlend(const BlendFunc& b) {
  if (b == _currentBlend) return;
  _currentBlend = b;
  if (b == BlendFunc::DISABLE) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
    ENGINE_GL(glBlendFunc(b.src, b.dst));
  }
}

namespace {

// glScissor's box for a rectangle in design points: the pixels whose centres
// lie inside it.
void scissorBoxOf(const Rect& r, int box[4]) {
  float sx = 1, sy = 1, ox = 0, oy = 0;
  if (GLView* view = Director::getInstance()->getOpenGLView()) {
    sx = view->getScaleX();
    sy = view->getScaleY();
    Size frame = view->getFrameSize(), design = view->getDesignResolutionSize();
    ox = (frame.width - design.width * sx) / 2;
    oy = (frame.height - design.height * sy) / 2;
  }
  // Pixel i is covered when a <= i + 0.5 < b. Far-off (and NaN) edges are
  // pinned to a range an int holds.
  auto edge = [](float v) {
    float e = std::ceil(v - 0.5f);
    return e != e ? 0 : int(std::clamp(e, -1e8f, 1e8f));
  };
  int x0 = edge(r.getMinX() * sx + ox), x1 = edge(r.getMaxX() * sx + ox);
  int y0 = edge(r.getMinY() * sy + oy), y1 = edge(r.getMaxY() * sy + oy);
  box[0] = x0;
  box[1] = y0;
  box[2] = std::max(0, x1 - x0);
  box[3] = std::max(0, y1 - y0);
}

}  // namespace

void Renderer::applyScissor(const ScissorState& s) {
  ENGINE_GL(glScissor(s.box[0], s.box[1], s.box[2], s.box[3]));
  if (s.enabled)
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
}

void Renderer::beginScissor(const Rect& r) {
  flushQuads();
  // What is in force now, whoever set it: an outer clipping node, a script's
  // own scissor, foreign GL code.
  ScissorState before{glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, {0, 0, 0, 0}};
  glGetIntegerv(GL_SCISSOR_BOX, before.box);
  _scissors.push_back(before);
  ScissorState clip{true, {0, 0, 0, 0}};
  scissorBoxOf(r, clip.box);
  if (before.enabled) {
    int x0 = std::max(clip.box[0], before.box[0]), y0 = std::max(clip.box[1], before.box[1]);
    int x1 = std::min(clip.box[0] + clip.box[2], before.box[0] + before.box[2]);
    int y1 = std::min(clip.box[1] + clip.box[3], before.box[1] + before.box[3]);
    clip.box[0] = x0;
    clip.box[1] = y0;
    clip.box[2] = std::max(0, x1 - x0);
    clip.box[3] = std::max(0, y1 - y0);
  }
  applyScissor(clip);
}

void Renderer::endScissor() {
  flushQuads();
  if (_scissors.empty()) return;
  ScissorState before = _scissors.back();
  _scissors.pop_back();
  applyScissor(before);
}

void Renderer::setupBuffers() {
  glGenBuffers(1, &_ibo);
  // One index pattern for the largest batch: 0-1-2, 3-2-1 per quad.
  std::vector<uint16_t> idx(kMaxQuadsPerBatch * 6);
  for (size_t q = 0; q < kMaxQuadsPerBatch; ++q) {
    uint16_t b = uint16_t(q * 4);
    uint16_t* p = &idx[q * 6];
    p[0] = b;
    p[1] = uint16_t(b + 1);
    p[2] = uint16_t(b + 2);
    p[3] = uint16_t(b + 3);
    p[4] = uint16_t(b + 2);
    p[5] = uint16_t(b + 1);
  }
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
  ENGINE_GL(glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(uint16_t)),
                         idx.data(), GL_STATIC_DRAW));
  _buffersReady = true;
}

void Renderer::appendQuads(const V3F_C4B_T2F_Quad* src, size_t count, const Mat4& mv) {
  // Into world space now, so a whole batch needs only the projection.
  V3F_C4B_T2F_Quad* dst = growQuads(count);
  const float* m = mv.m;
  if (m[3] == 0 && m[7] == 0 && m[11] == 0 && m[15] == 1) {
    // Affine, the usual case: no divide by w.
    auto xf = [m](const Vec3& v) {
      return Vec3(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12],
                  m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13],
                  m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]);
    };
    for (size_t i = 0; i < count; ++i) {
      dst[i] = src[i];
      dst[i].tl.vertices = xf(src[i].tl.vertices);
      dst[i].bl.vertices = xf(src[i].bl.vertices);
      dst[i].tr.vertices = xf(src[i].tr.vertices);
      dst[i].br.vertices = xf(src[i].br.vertices);
    }
  } else {
    for (size_t i = 0; i < count; ++i) {
      dst[i] = src[i];
      dst[i].tl.vertices = mv.transformPoint(src[i].tl.vertices);
      dst[i].bl.vertices = mv.transformPoint(src[i].bl.vertices);
      dst[i].tr.vertices = mv.transformPoint(src[i].tr.vertices);
      dst[i].br.vertices = mv.transformPoint(src[i].br.vertices);
    }
  }
}

void Renderer::render() {
  _drawCalls = 0;
  _drawnQuads = 0;
  _openGroups.clear();  // a group left open ends with the frame
  if (!_commands.empty()) {
    if (_buffersReady && _bufferContext != glContextGeneration()) releaseGLResources();
    if (!_buffersReady) {
      setupBuffers();
      _bufferContext = glContextGeneration();
    }
    _vbosUsed = 0;
    invalidateState();  // others may have touched GL since the last frame
    glDisable(GL_DEPTH_TEST);
    _rendering = true;
    renderQueue(_commands);
    _rendering = false;
    flushQuads();
    if (!_scissors.empty()) {
      // A clipping node that began without ending must not clip the next frame.
      applyScissor(_scissors.front());
      _scissors.clear();
    }
  }
  _commands.swap(_nextFrame);
}

void Renderer::renderQueue(std::vector<RenderCommand*>& queue) {
  auto byZ = [](const RenderCommand* a, const RenderCommand* b) {
    return a->getGlobalZOrder() < b->getGlobalZOrder();
  };
  // Most frames use one global z: skip the sort (and its buffer) then.
  if (!std::is_sorted(queue.begin(), queue.end(), byZ))
    std::stable_sort(queue.begin(), queue.end(), byZ);
  // Commands live in their nodes, all over memory: fetch a few ahead (the
  // command's header, then the quads of a nearer one).
  constexpr size_t kAhead = 8;
  const size_t count = queue.size();
  for (size_t i = 0; i < count; ++i) {
    RenderCommand* c = queue[i];
    if (i + kAhead < count) __builtin_prefetch(queue[i + kAhead]);
    if (i + kAhead / 2 < count) {
      RenderCommand* near = queue[i + kAhead / 2];
      if (near->getType() == RenderCommand::Type::QUAD)
        __builtin_prefetch(static_cast<QuadCommand*>(near)->getQuads());
    }
    if (c->getType() == RenderCommand::Type::QUAD) {
      auto* q = static_cast<QuadCommand*>(c);
      if (q->getQuadCount() == 0) continue;
      if (!_batch.empty() && _batch.back()->getMaterialId() != q->getMaterialId()) flushQuads();
      // A command larger than a batch (a big batch node) goes out in pieces.
      size_t done = 0;
      while (done < q->getQuadCount()) {
        if (_quadsUsed >= kMaxQuadsPerBatch) flushQuads();
        size_t n = std::min(q->getQuadCount() - done, kMaxQuadsPerBatch - _quadsUsed);
        appendQuads(q->getQuads() + done, n, q->getModelView());
        if (_batch.empty() || _batch.back() != q) _batch.push_back(q);
        done += n;
      }
    } else if (c->getType() == RenderCommand::Type::GROUP) {
      renderQueue(static_cast<GroupCommand*>(c)->_commands);
    } else {
      flushQuads();
      auto* cc = static_cast<CustomCommand*>(c);
      if (cc->func) cc->func();
      invalidateState();
    }
  }
  queue.clear();
}

void Renderer::flushQuads() {
  if (_batch.empty()) return;
  const QuadCommand* first = _batch.front();
  GLProgram* p = first->getProgram();
  if (p) {
    useProgram(p->getProgram());
    p->use(_projection);
    if (auto setter = first->getUniformSetter()) setter(p, first->getUniformValues());
    if (auto block = first->getUniformBlockSetter()) {
      block(p, first->getUniformBlock());
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_2D, first->getTexture1());
      glActiveTexture(GL_TEXTURE0);
    }
    bindTexture(first->getTextureId());
    setBlend(first->getBlendFunc());
    if (_vbosUsed == _vbos.size()) {
      VertexBuffer b;
      glGenBuffers(1, &b.name);
      _vbos.push_back(b);
    }
    VertexBuffer& vbo = _vbos[_vbosUsed++];
    glBindBuffer(GL_ARRAY_BUFFER, vbo.name);
    // Storage is sized once (and grown by doubling), then overwritten: a
    // fresh glBufferData every batch makes the driver allocate and fault in
    // new pages every frame.
    size_t bytes = _quadsUsed * sizeof(V3F_C4B_T2F_Quad);
    if (bytes > vbo.capacity) {
      vbo.capacity = std::max(bytes, vbo.capacity * 2);
      ENGINE_GL(glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vbo.capacity), nullptr, GL_DYNAMIC_DRAW));
    }
    ENGINE_GL(glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), _quadStorage.get()));
    const GLsizei stride = sizeof(V3F_C4B_T2F);
    glEnableVertexAttribArray(GLProgram::ATTRIB_POSITION);
    glEnableVertexAttribArray(GLProgram::ATTRIB_COLOR);
    glEnableVertexAttribArray(GLProgram::ATTRIB_TEX_COORD);
    glVertexAttribPointer(GLProgram::ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, vertices)));
    glVertexAttribPointer(GLProgram::ATTRIB_COLOR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, colors)));
    glVertexAttribPointer(GLProgram::ATTRIB_TEX_COORD, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(V3F_C4B_T2F, texCoords)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _ibo);
    ENGINE_GL(glDrawElements(GL_TRIANGLES, GLsizei(_quadsUsed * 6), GL_UNSIGNED_SHORT, nullptr));
    ++_drawCalls;
    _drawnQuads += _quadsUsed;
  } else {
    logError("Engine: quads without a program skipped");
  }
  _batch.clear();
  _quadsUsed = 0;
}

}  // namespace engine
