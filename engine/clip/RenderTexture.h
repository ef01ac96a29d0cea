// RenderTexture: a texture that nodes are drawn into, shown by its own
// sprite (a child, upright) centred on the render texture node's position.
//
// begin() and end() bracket drawing into it: commands queued in between (a
// node's visit) are drawn into the texture at end(), then the frame's own
// queue, viewport, framebuffer and projection come back. The projection is
// the texture's own (0..width, 0..height) unless keep-matrix is on, which
// keeps the screen's.
//
// Sizes are checked: width and height must be finite, above 0 and at most
// kMaxSide; otherwise creation fails (null, logged).
//
// Ownership: owns its framebuffer and depth-stencil buffer; retains its
// texture and sprite. Threads: frame-loop thread, GL context current.
#pragma once

#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Mat4.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Node.h"

namespace engine {

class Sprite;
class Texture2D;

class RenderTexture : public Node {
 public:
  static constexpr int kMaxSide = 4096;
  static constexpr unsigned kDepth24Stencil8 = 0x88F0;

  // format: pixel format code (only 32-bit RGBA is kept: other codes are
  // drawn as RGBA); depthStencilFormat: 0 none, 0x88F0 depth and stencil.
  static RenderTexture* create(float width, float height, int format = 2,
                               unsigned depthStencilFormat = kDepth24Stencil8);
  ~RenderTexture() override;

  void begin();
  void end();
  // begin(), clear with the colour (0..1), depth and stencil.
  void beginWithClear(float r, float g, float b, float a, float depth = 1, int stencil = 0);
  // Clears the texture to the colour now.
  void clear(float r, float g, float b, float a);
  // format 0 JPEG, 1 PNG (alpha kept). A relative name goes to the writable
  // path. False (logged) when the pixels cannot be read or written.
  bool saveToFile(const std::string& name, int format);
  // The pixels, top row first, straight alpha.
  bool readPixels(std::vector<unsigned char>& rgba) const;

  Texture2D* getTexture() const { return _texture; }
  Sprite* getSprite() const { return _sprite; }
  void setKeepMatrix(bool on) { _keepMatrix = on; }
  bool isKeepMatrix() const { return _keepMatrix; }
  bool isDrawing() const { return _drawing; }

 private:
  bool init(int w, int h, unsigned depthStencilFormat);
  int _width = 0, _height = 0;
  unsigned _fbo = 0, _depthStencil = 0;
  Texture2D* _texture = nullptr;  // retained
  Sprite* _sprite = nullptr;      // a child
  bool _keepMatrix = false, _drawing = false;
  // Saved by begin() for end().
  Renderer::SetAside _savedQueue;
  int _savedFbo = 0, _savedViewport[4] = {0, 0, 0, 0};
  Mat4 _savedProjection;
};

}  // namespace engine
