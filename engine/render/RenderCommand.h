// Render commands: what nodes queue on the Renderer during a visit. Commands
// are owned by their nodes and must stay alive until the frame's render().
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/Mat4.h"
#include "engine/render/Types.h"

namespace engine {

class GLProgram;

class RenderCommand {
 public:
  enum class Type { CUSTOM, QUAD, GROUP };
  virtual ~RenderCommand() = default;
  Type getType() const { return _type; }
  float getGlobalZOrder() const { return _globalZOrder; }

 protected:
  explicit RenderCommand(Type t) : _type(t) {}
  Type _type;
  float _globalZOrder = 0;
};

// Runs a function at its place in the frame (after the quads before it are flushed).
class CustomCommand : public RenderCommand {
 public:
  CustomCommand() : RenderCommand(Type::CUSTOM) {}
  void init(float globalZOrder, std::function<void()> fn) {
    _globalZOrder = globalZOrder;
    func = std::move(fn);
  }
  std::function<void()> func;
};

// A group of commands drawn together at the group's place in the frame:
// the commands queued between Renderer::pushGroup and popGroup are sorted by
// global z among themselves only, so nothing a clipping node draws can sort
// out from between its begin and end commands.
class GroupCommand : public RenderCommand {
 public:
  GroupCommand() : RenderCommand(Type::GROUP) {}
  void init(float globalZOrder) { _globalZOrder = globalZOrder; }

 private:
  friend class Renderer;
  std::vector<RenderCommand*> _commands;
};

// Textured quads in node space plus the node's world transform. Consecutive
// quad commands with the same texture, program and blend function are drawn
// with one glDrawElements.
class QuadCommand : public RenderCommand {
 public:
  QuadCommand() : RenderCommand(Type::QUAD) {}
  void init(float globalZOrder, uint32_t textureId, GLProgram* program, const BlendFunc& blend,
            const V3F_C4B_T2F_Quad* quads, size_t quadCount, const Mat4& modelView);
  // Per-draw uniforms of an effect program (after init, which clears them):
  // `setter` runs once the program is in use, with these four values; they
  // join the material key, so only quads with equal values batch.
  using UniformSetter = void (*)(GLProgram* program, const float* values);
  void setUniforms(UniformSetter setter, const float (&values)[4]);
  UniformSetter getUniformSetter() const { return _uniformSetter; }
  const float* getUniformValues() const { return _uniformValues; }
  // A second texture (unit 1) and a block of uniform values (the palette's
  // matrices), after init, which clears them: `setter` runs once the program
  // is in use, with `block`, which must stay valid until the frame renders
  // (it lives in the node, as the quads do). `key` stands for the block's
  // values; it joins the material key with the texture, so only quads with
  // equal blocks batch. Unit 1 gets texture1 (0 unbinds it).
  using UniformBlockSetter = void (*)(GLProgram* program, const void* block);
  void setUniformBlock(UniformBlockSetter setter, const void* block, uint64_t key,
                       uint32_t texture1);
  UniformBlockSetter getUniformBlockSetter() const { return _blockSetter; }
  const void* getUniformBlock() const { return _block; }
  uint32_t getTexture1() const { return _texture1; }

  uint32_t getTextureId() const { return _textureId; }
  GLProgram* getProgram() const { return _program; }
  const BlendFunc& getBlendFunc() const { return _blend; }
  const V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
  size_t getQuadCount() const { return _quadCount; }
  const Mat4& getModelView() const { return _modelView; }
  // Texture, program and blend folded into one key for batching.
  uint64_t getMaterialId() const { return _materialId; }

 private:
  uint32_t _textureId = 0;
  GLProgram* _program = nullptr;
  BlendFunc _blend{1, 0};
  const V3F_C4B_T2F_Quad* _quads = nullptr;
  size_t _quadCount = 0;
  Mat4 _modelView;
  uint64_t _materialId = 0;
  uint64_t _baseMaterialId = 0;  // texture, program and blend alone
  UniformSetter _uniformSetter = nullptr;
  float _uniformValues[4] = {};
  UniformBlockSetter _blockSetter = nullptr;
  const void* _block = nullptr;
  uint32_t _texture1 = 0;
};

}  // namespace engine
