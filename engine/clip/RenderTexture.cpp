// RenderTexture: drawing into a framebuffer object.
#include "engine/clip/RenderTexture.h"

#include <cmath>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/image/Image.h"
#include "engine/render/GL.h"
#include "engine/render/Renderer.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/Texture2D.h"

#ifndef GL_DEPTH24_STENCIL8_OES
// Fallback for GL headers without the extension's name. It equals kDepth24Stencil8, so the default
// argument of create() selects the depth-stencil branch in init().
#define GL_DEPTH24_STENCIL8_OES 0x88F0
#endif

namespace engine {

RenderTexture* RenderTexture::create(float width, float height, int format,
                                     unsigned depthStencilFormat) {
  // NaN would pass all the range comparisons, hence the separate finite checks. Accepted sizes
  // lose their fraction below: 100.7 gives 100 pixels.
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
      width > kMaxSide || height > kMaxSide) {
    logError("ERROR: RenderTexture: size %gx%g refused (1 to %d)", double(width), double(height),
             kMaxSide);
    return nullptr;
  }
  (void)format;  // drawn as 32-bit RGBA whatever the code
  auto* r = new RenderTexture();
  if (!r->init(int(width), int(height), depthStencilFormat)) {
    // The destructor frees whatever init() had already made, so a failure halfway needs no other
    // clean-up.
    r->release();
    return nullptr;
  }
  r->autorelease();
  return r;
}

bool RenderTexture::init(int w, int h, unsigned depthStencilFormat) {
  std::vector<unsigned char> clearPixels(size_t(w) * size_t(h) * 4, 0);
  auto* tex = new Texture2D();
  if (!tex->initWithData(clearPixels.data(), w, h, true)) {
    tex->release();
    logError("ERROR: RenderTexture: no texture of %dx%d", w, h);
    return false;
  }
  // Takes over the reference from new without a further retain; the destructor gives it back.
  _texture = tex;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glGenFramebuffers(1, &_fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex->getName(), 0);
  if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES) {
    glGenRenderbuffers(1, &_depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, _depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
    // One packed buffer serves both attachment points, since core OpenGL ES 2 has no combined
    // depth-stencil attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              _depthStencil);
  }
  // The status must be read while the new framebuffer is bound. The previous binding returns
  // before the result is acted on, so failure leaves it as it was.
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  if (!ok) {
    logError("ERROR: RenderTexture: framebuffer of %dx%d incomplete", w, h);
    return false;
  }
  _width = w;
  _height = h;
  _sprite = Sprite::createWithTexture(tex);
  _sprite->setFlippedY(true);  // GL rows run bottom-up in the texture
  _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);
  addChild(_sprite);
  setContentSize(Size(float(w), float(h)));
  setAnchorPoint(Vec2(0.5f, 0.5f));  // the picture is centred on the node's position
  // Half the size fills the content box with the sprite: a 200x100 texture puts it at (100, 50).
  _sprite->setPosition(float(w) / 2, float(h) / 2);
  return true;
}

RenderTexture::~RenderTexture() {
  if (_fbo) glDeleteFramebuffers(1, &_fbo);
  if (_depthStencil) glDeleteRenderbuffers(1, &_depthStencil);
  clearRef(_texture);
}

void RenderTexture::begin() {
  Director* d = Director::getInstance();
  Renderer* renderer = d->getRenderer();
  // A second begin() before end() is ignored, as it would overwrite the saved state with the
  // texture's own.
  if (_drawing || !renderer) return;
  _drawing = true;
  // Sets the frame's queued commands aside, so that the render() in end() draws just what was
  // queued in between.
  renderer->beginOwnQueue(_savedQueue);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_savedFbo);
  glGetIntegerv(GL_VIEWPORT, _savedViewport);
  _savedProjection = renderer->getProjection();
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  glViewport(0, 0, _width, _height);
  if (!_keepMatrix)
    renderer->setProjection(Mat4::orthographic(0, float(_width), 0, float(_height), -1024, 1024));
}

void RenderTexture::end() {
  Director* d = Director::getInstance();
  Renderer* renderer = d->getRenderer();
  if (!_drawing || !renderer) return;
  // The queued commands must be drawn while the texture's framebuffer, viewport and projection are
  // still in force; only then is the saved state put back.
  renderer->render();
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_savedFbo));
  glViewport(_savedViewport[0], _savedViewport[1], _savedViewport[2], _savedViewport[3]);
  renderer->setProjection(_savedProjection);
  renderer->endOwnQueue(_savedQueue);
  _drawing = false;
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depth, int stencil) {
  // Drains the current pool right away: an autoreleased object still needed after this call, this
  // node included, must be retained elsewhere.
  AutoreleasePool::current().clear();
  begin();
  // Without a renderer begin() binds nothing, and the clear would hit whichever framebuffer is
  // current.
  if (!_drawing) return;
  glClearColor(r, g, b, a);
  GLbitfield bits = GL_COLOR_BUFFER_BIT;
  if (_depthStencil) {
    glClearDepthf(depth);
    glClearStencil(stencil);
    // glClear obeys the write masks, and clipping content leaves the stencil mask at 0, so both
    // masks are opened first.
    glStencilMask(0xFF);
    glDepthMask(GL_TRUE);
    bits |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  }
  glClear(bits);
}

void RenderTexture::clear(float r, float g, float b, float a) {
  // Inside an open begin() the clear goes straight to the bound texture. Calling end() here would
  // close the caller's bracket early.
  bool was = _drawing;
  if (!was) begin();
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!was) end();
}

bool RenderTexture::readPixels(std::vector<unsigned char>& rgba) const {
  rgba.assign(size_t(_width) * size_t(_height) * 4, 0);
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, _fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, _width, _height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  if (glGetError() != GL_NO_ERROR) return false;
  // Bottom-up rows to top-down; premultiplied to straight alpha.
  std::vector<unsigned char> row(size_t(_width) * 4);
  // Swaps rows from both ends inward. With 5 rows, 0 trades with 4 and 1 with 3, while the middle
  // one stays.
  for (int y = 0; y < _height / 2; ++y) {
    unsigned char* a = &rgba[size_t(y) * row.size()];
    unsigned char* b = &rgba[size_t(_height - 1 - y) * row.size()];
    std::copy(a, a + row.size(), row.begin());
    std::copy(b, b + row.size(), a);
    std::copy(row.begin(), row.end(), b);
  }
  // Adding al / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. A
  // colour above its alpha, such as 200 at 100, would give 510 and is capped at 255. Alpha 0 is
  // skipped because it would divide by zero, and 255 because nothing would change.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    unsigned al = rgba[i + 3];
    if (al == 0 || al == 255) continue;
    for (int c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<unsigned char>(std::min(255u, (rgba[i + c] * 255u + al / 2) / al));
  }
  return true;
}

bool RenderTexture::saveToFile(const std::string& name, int format) {
  if (name.empty() || (format != 0 && format != 1)) {
    logError("ERROR: RenderTexture: cannot save \"%s\" as format %d", name.c_str(), format);
    return false;
  }
  std::vector<unsigned char> rgba;
  if (!readPixels(rgba)) {
    logError("ERROR: RenderTexture: pixels of %s not read", name.c_str());
    return false;
  }
  // The check for an empty name above makes name[0] a real character here. A leading slash marks
  // an absolute path.
  std::string path = name[0] == '/' ? name : FileUtils::getInstance()->getWritablePath() + name;
  Image img;
  if (!img.initWithRawData(rgba.data(), _width, _height)) return false;
  bool ok = format == 1 ? img.saveToPNG(path, true) : img.saveToJPEG(path);
  if (!ok) logError("ERROR: RenderTexture: cannot write %s", path.c_str());
  return ok;
}

}  // namespace engine
