// QuadCommand set-up and its material key.
#include "engine/render/RenderCommand.h"

#include "engine/render/GLProgram.h"

namespace engine {

void QuadCommand::init(float globalZOrder, uint32_t textureId, GLProgram* program,
                       const BlendFunc& blend, const V3F_C4B_T2F_Quad* quads, size_t quadCount,
                       const Mat4& modelView) {
  _globalZOrder = globalZOrder;
  _quads = quads;
  _quadCount = quadCount;
  _modelView = modelView;
  if (textureId != _textureId || program != _program || blend != _blend || _materialId == 0) {
    _textureId = textureId;
    _program = program;
    _blend = blend;
    // FNV-1a over the three parts; equal keys batch.
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) {
      for (int i = 0; i < 8; ++i) {
        h ^= (v >> (i * 8)) & 0xff;
        h *= 1099511628211ull;
      }
    };
    mix(textureId);
    mix(program ? program->getProgram() : 0);
    mix((uint64_t(blend.src) << 32) | blend.dst);
    _materialId = h ? h : 1;
  }
}

}  // namespace engine
