// GLProgramCache and the built-in shaders.
#include "engine/render/GLProgramCache.h"

#include "engine/core/Log.h"
#include "engine/render/EffectPrograms.h"
#include "engine/render/GLProgram.h"

namespace engine {
namespace {

GLProgramCache* g_cache = nullptr;
// Kept outside the instance so the count carries on when the cache is destroyed and made again; a
// borrower holding an old value then still sees a difference.
uint32_t g_generation = 1;

const char* kPositionTextureColorVS = R"(#version 100
attribute vec4 a_position;
attribute vec4 a_color;
attribute vec2 a_texCoord;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
  v_texCoord = a_texCoord;
}
)";

const char* kPositionTextureColorFS = R"(#version 100
precision mediump float;
uniform sampler2D u_texture;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

// An alpha-only texture samples as rgb 0, so multiplying whole colours would draw black. Only
// alpha is scaled: vertex colour (1, 0, 0, 0.5) over texture alpha 0.5 gives (1, 0, 0, 0.25), with
// rgb not premultiplied.
const char* kPositionTextureA8ColorFS = R"(#version 100
precision mediump float;
uniform sampler2D u_texture;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  gl_FragColor = vec4(v_color.rgb, v_color.a * texture2D(u_texture, v_texCoord).a);
}
)";

// The test reads the texture's own alpha, before the vertex colour scales it, so fading a node
// does not change which fragments survive. GLProgram::use does not set u_alpha_value; until a
// caller does, it is 0 and only fully transparent texels are discarded.
const char* kPositionTextureColorAlphaTestFS = R"(#version 100
precision mediump float;
uniform sampler2D u_texture;
uniform float u_alpha_value;
varying lowp vec4 v_color;
varying mediump vec2 v_texCoord;
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  if (c.a <= u_alpha_value) discard;
  gl_FragColor = v_color * c;
}
)";

const char* kPositionColorVS = R"(#version 100
attribute vec4 a_position;
attribute vec4 a_color;
uniform mat4 u_MVPMatrix;
varying lowp vec4 v_color;
void main() {
  gl_Position = u_MVPMatrix * a_position;
  v_color = a_color;
}
)";

const char* kPositionColorFS = R"(#version 100
precision mediump float;
varying lowp vec4 v_color;
void main() {
  gl_FragColor = v_color;
}
)";

}  // namespace

GLProgramCache* GLProgramCache::getInstance() {
  if (!g_cache) g_cache = new GLProgramCache();
  return g_cache;
}

uint32_t GLProgramCache::generation() { return g_generation; }

// With a live cache the generation rises twice, here and in removeAll through the destructor, so
// compare it for inequality and never count steps.
void GLProgramCache::destroyInstance() {
  ++g_generation;
  delete g_cache;
  g_cache = nullptr;
}

void GLProgramCache::contextLost() {
  if (!g_cache) return;
  // Their names died with the context: deleting them now could delete
  // another context's programs that reuse the numbers.
  for (auto& [name, program] : g_cache->_programs) program->forgetGLName();
  destroyInstance();
}

GLProgramCache::~GLProgramCache() { removeAll(); }

// The pointer is borrowed: the map's reference keeps an autoreleased built-in alive. A failed
// build is not stored, so asking again for that name tries to build it again.
GLProgram* GLProgramCache::getGLProgram(const std::string& name) {
  auto it = _programs.find(name);
  if (it != _programs.end()) return it->second;
  GLProgram* p = createBuiltIn(name);
  if (p) addGLProgram(p, name);
  return p;
}

GLProgram* GLProgramCache::createBuiltIn(const std::string& name) {
  if (name == SHADER_POSITION_TEXTURE_COLOR)
    return GLProgram::createWithSources(kPositionTextureColorVS, kPositionTextureColorFS);
  if (name == SHADER_POSITION_TEXTURE_A8_COLOR)
    return GLProgram::createWithSources(kPositionTextureColorVS, kPositionTextureA8ColorFS);
  if (name == SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEST)
    return GLProgram::createWithSources(kPositionTextureColorVS, kPositionTextureColorAlphaTestFS);
  if (name == SHADER_POSITION_COLOR)
    return GLProgram::createWithSources(kPositionColorVS, kPositionColorFS);
  return effects::createProgram(name, kPositionTextureColorVS);
}

void GLProgramCache::addGLProgram(GLProgram* program, const std::string& name) {
  if (!program) return;
  // Retain comes before the release below, so adding a program again under its own name cannot
  // destroy it on the way.
  program->retain();
  auto it = _programs.find(name);
  if (it != _programs.end()) {
    // Only a replacement can leave a borrowed pointer stale; a new name leaves the generation
    // alone.
    ++g_generation;
    it->second->release();
    it->second = program;
  } else {
    _programs.emplace(name, program);
  }
}

void GLProgramCache::removeGLProgram(const std::string& name) {
  auto it = _programs.find(name);
  if (it == _programs.end()) return;
  ++g_generation;
  it->second->release();
  _programs.erase(it);
}

void GLProgramCache::removeAll() {
  ++g_generation;
  for (auto& [n, p] : _programs) p->release();
  _programs.clear();
}

}  // namespace engine
