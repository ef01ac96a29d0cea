// Renderer: collects the frame's render commands during the visit and draws
// them in render(): stably sorted by global z (equal z keep the order they
// were queued, which is the scene's draw order). Quad commands are copied
// into one vertex buffer, transformed on the CPU, and consecutive quads of
// one material go out in one glDrawElements.
//
// GL: render() and the GL-state helpers need the current GL ES 2.0 context;
// addCommand does not. Threads: frame-loop thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/math/Rect.h"
#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"

namespace engine {

class GLProgram;

class Renderer : public Ref {
 public:
  // Quads one draw call can hold (16-bit indices).
  static constexpr size_t kMaxQuadsPerBatch = 16384;

  Renderer();
  ~Renderer() override;  // frees the GL buffers if they were made

  // Queues a command in the open group (see pushGroup), else in the frame.
  // A command queued while render() runs (by another command) is kept for
  // the next frame.
  void addCommand(RenderCommand* command);
  // Takes a command out of the queue again (its owner is going away before
  // the frame is drawn); a command that is not queued is ignored.
  void removeCommand(RenderCommand* command);
  // Queues group and opens it: commands added until the matching popGroup
  // go into it. Groups nest.
  void pushGroup(GroupCommand* group);
  void popGroup();
  // Draws and empties the queue.
  void render();
  // Drops the queue without drawing.
  void clear();
  // Commands of the frame's own queue (a group counts once).
  size_t getCommandCount() const { return _commands.size(); }
  // Drawing into a texture in the middle of a visit: beginOwnQueue sets the
  // frame's queue and its open groups aside, so what is queued next forms a
  // queue of its own for render(); endOwnQueue (after that render) puts the
  // frame's back as it was.
  struct SetAside {
    std::vector<RenderCommand*> commands;
    std::vector<GroupCommand*> groups;
  };
  void beginOwnQueue(SetAside& saved) {
    saved.commands.swap(_commands);
    saved.groups.swap(_openGroups);
  }
  void endOwnQueue(SetAside& saved) {
    _commands.swap(saved.commands);
    _openGroups.swap(saved.groups);
    saved.commands.clear();
    saved.groups.clear();
  }

  // Projection used by the built-in programs (set by the director).
  void setProjection(const Mat4& p) { _projection = p; }
  const Mat4& getProjection() const { return _projection; }

  // Statistics of the last render().
  size_t getDrawCalls() const { return _drawCalls; }
  size_t getDrawnQuads() const { return _drawnQuads; }

  // GL state helpers that skip redundant calls; custom commands should use
  // them (or call invalidateState) so the cached state stays right.
  void useProgram(uint32_t program);
  void bindTexture(uint32_t texture);
  void setBlend(const BlendFunc& blend);
  // Forgets the cached GL state (after foreign GL code ran).
  void invalidateState();

  // Scissor stack for custom commands (clipping nodes): begin saves the GL
  // scissor state in force (whoever set it), then clips to rect (design
  // points, world space) intersected with the box in force when scissoring
  // was on; end puts the saved state back exactly (box and on/off). Boxes
  // cover the pixels whose centres lie inside the rectangle. A frame that
  // ends with begins left open is put back to the state before the first.
  void beginScissor(const Rect& rectInPoints);
  void endScissor();
  size_t getScissorDepth() const { return _scissors.size(); }

  // Drops the GL buffers (the context is about to go); buffers of a context
  // already lost are only forgotten. A frame in a new context makes new ones.
  void releaseGLResources();

 private:
  struct ScissorState {
    bool enabled;
    int box[4];  // x, y, width, height in pixels
  };
  void renderQueue(std::vector<RenderCommand*>& queue);
  void clearQueue(std::vector<RenderCommand*>& queue);
  // Takes command out of queue and the groups in it; true when it was there.
  static bool eraseCommand(std::vector<RenderCommand*>& queue, RenderCommand* command);
  static void applyScissor(const ScissorState& state);
  void flushQuads();
  void appendQuads(const V3F_C4B_T2F_Quad* quads, size_t count, const Mat4& modelView);
  V3F_C4B_T2F_Quad* growQuads(size_t count);  // room for count more quads in the batch
  void setupBuffers();

  std::vector<RenderCommand*> _commands;
  // The batch being built: world-space quads, never more than a batch holds.
  // Raw storage made once, so appending a quad initialises nothing twice.
  struct QuadStorageFree {
    void operator()(V3F_C4B_T2F_Quad* p) const { ::operator delete(p); }
  };
  std::unique_ptr<V3F_C4B_T2F_Quad, QuadStorageFree> _quadStorage;
  size_t _quadsUsed = 0;
  std::vector<const QuadCommand*> _batch;  // commands in _quadBuffer
  Mat4 _projection;
  // One vertex buffer per batch of a frame, kept from frame to frame: a
  // batch never overwrites storage an earlier draw of the same frame still
  // reads (the driver would wait for that draw), and storage is sized once.
  struct VertexBuffer {
    uint32_t name = 0;
    size_t capacity = 0;  // bytes of storage
  };
  std::vector<VertexBuffer> _vbos;
  size_t _vbosUsed = 0;  // this frame's batches so far
  uint32_t _ibo = 0;
  bool _buffersReady = false;
  uint32_t _bufferContext = 0;  // glContextGeneration() the buffers were made in
  uint32_t _currentProgram = UINT32_MAX, _currentTexture = UINT32_MAX;
  BlendFunc _currentBlend{UINT32_MAX, UINT32_MAX};
  size_t _drawCalls = 0, _drawnQuads = 0;
  std::vector<ScissorState> _scissors;  // the state before each open begin
  std::vector<GroupCommand*> _openGroups;
  std::vector<RenderCommand*> _nextFrame;  // queued while rendering
  bool _rendering = false;
};

}  // namespace engine
