// GLProgram: compile, link, uniforms.
#include "engine/render/GLProgram.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/render/GL.h"

namespace engine {
namespace {

// Builds a GL program from two shader sources and sets its uniforms. createWithSources runs link,
// which compiles both stages here and leaves _program at 0 on failure. After that, the setters
// find locations through a per-program cache and make the program current before they write,
// because glUniform calls act on the program in use.
GLuint compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    std::vector<char> log(size_t(len > 1 ? len : 1));
    glGetShaderInfoLog(s, GLsizei(log.size()), nullptr, log.data());
    logError("Engine: %s shader failed to compile: %s",
             type == GL_VERTEX_SHADER ? "vertex" : "fragment", log.data());
    glDeleteShader(s);
    return 0;
  }
  return s;
}

}  // namespace

GLProgram* GLProgram::createWithSources(const char* vs, const char* fs) {
  auto* p = new GLProgram();
  if (!p->link(vs, fs)) {
    delete p;
    return nullptr;
  }
  p->autorelease();
  return p;
}

GLProgram::~GLProgram() {
  if (_program) glDeleteProgram(_program);
}

bool GLProgram::link(const char* vsSource, const char* fsSource) {
  GLuint vs = compile(GL_VERTEX_SHADER, vsSource);
  // The fragment stage is compiled only after the vertex stage succeeded, so on failure vs is the
  // one shader that can be left to delete.
  GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, fsSource) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return false;
  }
  _program = glCreateProgram();
  glAttachShader(_program, vs);
  glAttachShader(_program, fs);
  // Attribute bindings take effect at the next link, so they have to come before glLinkProgram.
  glBindAttribLocation(_program, ATTRIB_POSITION, ATTRIBUTE_NAME_POSITION);
  glBindAttribLocation(_program, ATTRIB_COLOR, ATTRIBUTE_NAME_COLOR);
  glBindAttribLocation(_program, ATTRIB_TEX_COORD, ATTRIBUTE_NAME_TEX_COORD);
  glLinkProgram(_program);
  // The shaders are still attached, so this only marks them; GL frees them once the program is
  // deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(_program, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(_program, GL_INFO_LOG_LENGTH, &len);
    // With a reported length of 0 the buffer still holds one zero byte, so the log line gets a
    // valid empty string.
    std::vector<char> log(size_t(len > 1 ? len : 1));
    glGetProgramInfoLog(_program, GLsizei(log.size()), nullptr, log.data());
    logError("Engine: program failed to link: %s", log.data());
    glDeleteProgram(_program);
    // Keeps the destructor from deleting the same name again.
    _program = 0;
    return false;
  }
  checkGLError("GLProgram link");
  return true;
}

int GLProgram::getUniformLocation(const std::string& name) {
  auto it = _uniforms.find(name);
  if (it != _uniforms.end()) return it->second;
  int loc = glGetUniformLocation(_program, name.c_str());
  // A location of -1 (no such active uniform) is cached too, so later calls for that name skip the
  // GL query.
  _uniforms.emplace(name, loc);
  return loc;
}

void GLProgram::setUniform1i(const std::string& n, int v) {
  int l = getUniformLocation(n);
  // An absent uniform is skipped silently, before the current program changes; after a write this
  // program stays current.
  if (l < 0) return;
  glUseProgram(_program);
  ENGINE_GL(glUniform1i(l, v));
}
void GLProgram::setUniform1f(const std::string& n, float v) {
  int l = getUniformLocation(n);
  if (l < 0) return;
  glUseProgram(_program);
  ENGINE_GL(glUniform1f(l, v));
}
void GLProgram::setUniform2f(const std::string& n, float a, float b) {
  int l = getUniformLocation(n);
  if (l < 0) return;
  glUseProgram(_program);
  ENGINE_GL(glUniform2f(l, a, b));
}
void GLProgram::setUniform3f(const std::string& n, float a, float b, float c) {
  int l = getUniformLocation(n);
  if (l < 0) return;
  glUseProgram(_program);
  ENGINE_GL(glUniform3f(l, a, b, c));
}
void GLProgram::setUniform4f(const std::string& n, float a, float b, float c, float d) {
  int l = getUniformLocation(n);
  if (l < 0) return;
  glUseProgram(_program);
  ENGINE_GL(glUniform4f(l, a, b, c, d));
}
void GLProgram::setUniformMat4(const std::string& n, const Mat4& m) {
  int l = getUniformLocation(n);
  if (l < 0) return;
  glUseProgram(_program);
  // GL ES 2.0 accepts only GL_FALSE for transpose, so m.m must already be column-major.
  ENGINE_GL(glUniformMatrix4fv(l, 1, GL_FALSE, m.m));
}

void GLProgram::use(const Mat4& projection) {
  glUseProgram(_program);
  int mvp = getUniformLocation(UNIFORM_NAME_MVP_MATRIX);
  if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, projection.m);
  int tex = getUniformLocation(UNIFORM_NAME_TEXTURE);
  // A sampler uniform takes a texture unit number, not a texture name: 0 is unit 0.
  if (tex >= 0) glUniform1i(tex, 0);
}

}  // namespace engine
