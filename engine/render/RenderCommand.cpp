// QuadCommand set-up and its material key.
#include "engine/render/RenderCommand.h"

#include <cstring>

#include "engine/render/GLProgram.h"

namespace engine {
namespace {
// FNV-1a, a byte at a time; equal keys batch.
constexpr uint64_t kFnvBasis = 1469598103934665603ull;
// Takes the low byte first whatever the machine's byte order; the product wraps modulo 2^64. Order
// matters, so the same values mixed in another sequence give another key.
void mix(uint64_t& h, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (i * 8)) & 0xff;
    h *= 1099511628211ull;
  }
}
}  // namespace

void QuadCommand::init(float globalZOrder, uint32_t textureId, GLProgram* program,
                       const BlendFunc& blend, const V3F_C4B_T2F_Quad* quads, size_t quadCount,
                       const Mat4& modelView) {
  _globalZOrder = globalZOrder;
  _quads = quads;
  _quadCount = quadCount;
  _modelView = modelView;
  // Last frame's setters have changed _materialId, and the test below may find nothing new to
  // hash, so the plain key is put back here.
  if (_uniformSetter || _blockSetter) {
    _uniformSetter = nullptr;
    _blockSetter = nullptr;
    _block = nullptr;
    _texture1 = 0;
    _materialId = _baseMaterialId;
  }
  if (textureId != _textureId || program != _program || blend != _blend || _materialId == 0) {
    _textureId = textureId;
    _program = program;
    _blend = blend;
    uint64_t h = kFnvBasis;
    mix(h, textureId);
    mix(h, program ? program->getProgram() : 0);
    // Separate halves keep the roles apart: src 1, dst 0 packs to 0x100000000, while src 0, dst 1
    // packs to 1.
    mix(h, (uint64_t(blend.src) << 32) | blend.dst);
    // Zero is reserved for "not computed yet", which forces the first hash even when all arguments
    // equal the defaults.
    _materialId = _baseMaterialId = h ? h : 1;
  }
}

void QuadCommand::setUniforms(UniformSetter setter, const float (&values)[4]) {
  _uniformSetter = setter;
  // Starting from the base key makes a repeated call replace the earlier values, but it also drops
  // a block's share, so call this before setUniformBlock.
  uint64_t h = _baseMaterialId;
  mix(h, reinterpret_cast<uintptr_t>(setter));
  for (int i = 0; i < 4; ++i) {
    _uniformValues[i] = values[i];
    uint32_t bits;
    std::memcpy(&bits, &values[i], sizeof bits);
    mix(h, bits);
  }
  _materialId = h ? h : 1;
}

void QuadCommand::setUniformBlock(UniformBlockSetter setter, const void* block, uint64_t key,
                                  uint32_t texture1) {
  _blockSetter = setter;
  _block = block;
  _texture1 = texture1;
  uint64_t h = _materialId;  // after any four-value uniforms
  mix(h, reinterpret_cast<uintptr_t>(setter));
  mix(h, key);
  mix(h, texture1);
  _materialId = h ? h : 1;
}

}  // namespace engine
