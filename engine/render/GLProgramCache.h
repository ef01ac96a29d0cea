// GLProgramCache: programs by name. The built-in ones are made on first use
// (they need the GL context); added programs are registered under their own
// names. Threads: frame-loop thread only.
#pragma once
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"

namespace engine {

class GLProgram;

class GLProgramCache {
 public:
  // Textured, coloured quads (sprites).
  static constexpr const char* SHADER_POSITION_TEXTURE_COLOR = "ShaderPositionTextureColor";
  // Coloured geometry without texture (colour layers).
  static constexpr const char* SHADER_POSITION_COLOR = "ShaderPositionColor";
  // Textured quads whose texture is alpha only (font atlases).
  static constexpr const char* SHADER_POSITION_TEXTURE_A8_COLOR = "ShaderPositionTextureA8Color";
  // Textured quads whose fragments at or below u_alpha_value are discarded
  // (stencils of clipping nodes).
  static constexpr const char* SHADER_POSITION_TEXTURE_COLOR_ALPHA_TEST =
      "ShaderPositionTextureColorAlphaTest";

  static GLProgramCache* getInstance();
  // Drops every program (restart); built-ins come back on use.
  static void destroyInstance();
  // The GL context is gone: drops every program without deleting its dead
  // GL name; built-ins (the effect programs too) come back on use in the
  // new context. Holders of borrowed pointers see the generation change.
  static void contextLost();

  // The program, or null when there is none by that name (built-ins: made now).
  GLProgram* getGLProgram(const std::string& name);
  // Retains program under name, replacing any earlier one.
  void addGLProgram(GLProgram* program, const std::string& name);
  void removeGLProgram(const std::string& name);
  void removeAll();
  // Changes whenever programs may have gone (removal, destroyInstance), so
  // holders of borrowed pointers know to look them up again.
  static uint32_t generation();

 private:
  GLProgramCache() = default;
  ~GLProgramCache();
  GLProgram* createBuiltIn(const std::string& name);
  std::unordered_map<std::string, GLProgram*> _programs;
};

}  // namespace engine
