// GL ES 2.0 headers, and error checking that names the call that failed.
#pragma once
#include <GLES2/gl2.h>

#include <cstdint>

namespace engine {

// Logs every pending GL error as "GL error 0x%04x (%s) after %s"; returns
// true when there was one. Cheap enough for every state-changing call site.
bool checkGLError(const char* call);

// The GL context the engine draws in, as a generation: the host reports a
// lost context (Texture2D::contextLost, which calls noteGLContextLost), and
// whatever holds GL names compares the generation and forgets names made in
// an older context instead of deleting them (another context may reuse the
// numbers). The program cache forgets its programs at once.
uint32_t glContextGeneration();
void noteGLContextLost();

}  // namespace engine

// Runs a GL call, then checks for errors naming that call.
#define ENGINE_GL(call)            \
  do {                             \
    call;                          \
    ::engine::checkGLError(#call); \
  } while (0)
