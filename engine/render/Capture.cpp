// Frame read-back (see Capture.h).
#include "engine/render/Capture.h"

#include <cmath>
#include <cstring>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/render/GL.h"
#include "engine/textures/Texture2D.h"

namespace engine {

// Copies pixels out of the bound framebuffer and turns them into a picture or a texture. Both
// capture functions go through readFramebuffer, take its default top-down order and give up when
// it returns false. They differ in rectangle and alpha: captureScreen starts at (0, 0) and
// overwrites alpha, while captureViewportTexture takes its rectangle from the view and keeps alpha
// as read.
bool readFramebuffer(int x, int y, int w, int h, std::vector<uint8_t>& rgba, bool topDown) {
  if (w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide) {
    logError("ERROR: frame read-back of %dx%d pixels refused", w, h);
    return false;
  }
  const size_t row = size_t(w) * 4;
  rgba.assign(row * size_t(h), 0);
  while (glGetError() != GL_NO_ERROR) {
  }  // an earlier call's error is not this read's
  GLint oldAlign = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &oldAlign);
  // A row of 3 pixels is 12 bytes; under a pack alignment of 8 GL would pad it to 16 and overrun
  // the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glPixelStorei(GL_PACK_ALIGNMENT, oldAlign);
  if (checkGLError("glReadPixels")) return false;
  if (topDown) {
    std::vector<uint8_t> tmp(row);
    // Swaps rows from both ends inwards: with h = 5, rows 0 and 4, then 1 and 3, and the middle
    // row stays.
    for (int r = 0; r < h / 2; ++r) {
      uint8_t* a = rgba.data() + size_t(r) * row;
      uint8_t* b = rgba.data() + size_t(h - 1 - r) * row;
      std::memcpy(tmp.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.data(), row);
    }
  }
  return true;
}

bool captureScreen(int w, int h, Image& out) {
  std::vector<uint8_t> px;
  if (!readFramebuffer(0, 0, w, h, px)) return false;
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return out.initWithRawData(px.data(), w, h);
}

Texture2D* captureViewportTexture() {
  Director* director = Director::peekInstance();
  GLView* view = director ? director->getOpenGLView() : nullptr;
  if (!view || !view->isOpenGLReady()) {
    logError("ERROR: no screen to capture (the GL view is not ready)");
    return nullptr;
  }
  const Rect& vp = view->getViewPortRect();
  int x = int(std::lround(vp.origin.x)), y = int(std::lround(vp.origin.y));
  int w = int(std::lround(vp.size.width)), h = int(std::lround(vp.size.height));
  std::vector<uint8_t> px;
  if (!readFramebuffer(x, y, w, h, px)) return nullptr;
  auto* texture = new Texture2D();
  if (!texture->initWithData(px.data(), w, h, true, Texture2D::PixelFormat::RGBA8888)) {
    // The texture is not autoreleased yet, so this path must drop its reference itself.
    texture->release();
    return nullptr;
  }
  texture->setTextureType(Texture2D::kTypeScreenCapture);
  texture->autorelease();
  return texture;
}

}  // namespace engine
