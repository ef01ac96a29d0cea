// GL ES 2.0 headers, and error checking that names the call that failed.
#pragma once
#include <GLES2/gl2.h>

namespace engine {

// Logs every pending GL error as "GL error 0x%04x (%s) after %s"; returns
// true when there was one. Cheap enough for every state-changing call site.
bool checkGLError(const char* call);

}  // namespace engine

// Runs a GL call, then checks for errors naming that call.
#define ENGINE_GL(call)            \
  do {                             \
    call;                          \
    ::engine::checkGLError(#call); \
  } while (0)
