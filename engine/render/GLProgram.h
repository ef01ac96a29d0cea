// GLProgram: a linked GL ES 2.0 program (#version 100 sources) with its
// attribute bindings and uniform locations looked up by name.
//
// Shared names, so added programs fit the renderer's vertex layout:
//   attributes a_position (vec3/vec4, location 0), a_color (vec4, 1),
//              a_texCoord (vec2, 2);
//   uniforms   u_MVPMatrix (mat4, the projection; quads arrive in world
//              space), u_texture (sampler2D, unit 0).
// Needs the current GL context. Threads: frame-loop thread only.
#pragma once
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"
#include "engine/math/Mat4.h"

namespace engine {

class GLProgram : public Ref {
 public:
  enum Attribute { ATTRIB_POSITION = 0, ATTRIB_COLOR = 1, ATTRIB_TEX_COORD = 2 };
  static constexpr const char* ATTRIBUTE_NAME_POSITION = "a_position";
  static constexpr const char* ATTRIBUTE_NAME_COLOR = "a_color";
  static constexpr const char* ATTRIBUTE_NAME_TEX_COORD = "a_texCoord";
  static constexpr const char* UNIFORM_NAME_MVP_MATRIX = "u_MVPMatrix";
  static constexpr const char* UNIFORM_NAME_TEXTURE = "u_texture";

  // Autoreleased program, or null (compile and link logs are logged).
  static GLProgram* createWithSources(const char* vertexSource, const char* fragmentSource);
  ~GLProgram() override;

  uint32_t getProgram() const { return _program; }
  // The context that owned the name is gone: the name is dropped, not deleted.
  void forgetGLName() {
    _program = 0;
    _uniforms.clear();
  }
  // Location of a uniform, -1 when the program has none by that name.
  int getUniformLocation(const std::string& name);
  // Setters on the program (made current by the call); unknown names do nothing.
  void setUniform1i(const std::string& name, int v);
  void setUniform1f(const std::string& name, float v);
  void setUniform2f(const std::string& name, float a, float b);
  void setUniform3f(const std::string& name, float a, float b, float c);
  void setUniform4f(const std::string& name, float a, float b, float c, float d);
  void setUniformMat4(const std::string& name, const Mat4& m);
  // Makes it current and sets u_MVPMatrix and u_texture.
  void use(const Mat4& projection);

 private:
  GLProgram() = default;
  bool link(const char* vertexSource, const char* fragmentSource);
  uint32_t _program = 0;
  std::unordered_map<std::string, int> _uniforms;
};

}  // namespace engine
