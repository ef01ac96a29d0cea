// GL error reporting.
#include "engine/render/GL.h"

#include "engine/core/Log.h"
#include "engine/render/GLProgramCache.h"

namespace engine {
namespace {
// Logs pending GL errors and keeps the context generation, which starts at 1 and goes up with each
// reported loss.
uint32_t g_glContext = 1;

const char* errorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    default:
      return "unknown";
  }
}
}  // namespace

bool checkGLError(const char* call) {
  bool any = false;
  // Bounded: a lost context can report errors forever.
  for (int i = 0; i < 8; ++i) {
    // Each glGetError call returns one error flag and clears it, so several pending errors take
    // several turns.
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    logError("GL error 0x%04x (%s) after %s", unsigned(e), errorName(e), call);
    any = true;
  }
  return any;
}

uint32_t glContextGeneration() { return g_glContext; }

void noteGLContextLost() {
  // Raised before the cache is told, so code run from contextLost already reads the new
  // generation.
  ++g_glContext;
  GLProgramCache::contextLost();
}

}  // namespace engine
