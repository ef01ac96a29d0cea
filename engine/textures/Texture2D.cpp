// Texture upload, parameters and read-back (see Texture2D.h).
#include "engine/textures/Texture2D.h"
#include "engine/textures/VolatileTextures.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/render/GL.h"

namespace engine {

namespace {

Texture2D::PixelFormat g_defaultAlphaFormat = Texture2D::PixelFormat::RGBA8888;
// Number of the current GL context. Each texture notes the value it was uploaded under, and a
// difference means its name died with an older context.
std::atomic<uint32_t> g_contextGeneration{1};
bool g_keepData = false;

// Every texture alive, in creation order (frame-loop thread only). Never
// destroyed: textures released by other singletons at exit still find it.
std::vector<Texture2D*>& liveTextures() {
  static auto* live = new std::vector<Texture2D*>();
  return *live;
}

// Reports the first pending error and drains the rest, so that they are not blamed on a later
// call.
bool glOk(const char* call) {
  GLenum err = glGetError();
  if (err == GL_NO_ERROR) return true;
  logError("ERROR: GL error 0x%04x in %s", err, call);
  while (glGetError() != GL_NO_ERROR) {
  }
  return false;
}

Texture2D::PixelFormat resolve(Texture2D::PixelFormat f) {
  using F = Texture2D::PixelFormat;
  // Formats upload has no conversion for become RGBA8888, and so do values outside the enum.
  if (f == F::AUTO || f == F::BGRA8888) return F::RGBA8888;
  if (int(f) < 0 || int(f) > int(F::RGB5A1)) return F::RGBA8888;
  return f;
}

uint8_t luminance(const unsigned char* p) {
  // The weights add up to 256, so the shift by 8 is the division: white gives 255 * 256 >> 8 =
  // 255.
  return static_cast<uint8_t>((p[0] * 77u + p[1] * 151u + p[2] * 28u) >> 8);
}

}  // namespace

Texture2D::Texture2D() { liveTextures().push_back(this); }

Texture2D::~Texture2D() {
  // A name from a lost context must not be deleted, since the new context may have given the same
  // number to another texture.
  if (_name && _generation == g_contextGeneration.load()) glDeleteTextures(1, &_name);
  auto& live = liveTextures();
  auto it = std::find(live.begin(), live.end(), this);
  if (it != live.end()) live.erase(it);
}

// A lost texture reports 0, so the methods that test getName leave GL alone until it has been
// uploaded again.
unsigned Texture2D::getName() const { return isLost() ? 0 : _name; }

bool Texture2D::isLost() const { return _name != 0 && _generation != g_contextGeneration.load(); }

void Texture2D::keepData(const unsigned char* rgba, int w, int h, bool premultiplied) {
  // Cleared even when keeping is off, so pixels of an earlier upload cannot come back in a reload.
  _keptData.clear();
  if (!g_keepData) return;
  _keptData.assign(rgba, rgba + size_t(w) * size_t(h) * 4);
  _keptPremultiplied = premultiplied;
}

bool Texture2D::reload() {
  // Size and mipmap flag are read first because upload overwrites them. A file path is preferred
  // over kept pixels, and a picture whose size has changed brings its new size along.
  const int w = _pixelsWide, h = _pixelsHigh;
  const bool mipmaps = _hasMipmaps;
  bool ok = false;
  if (!_path.empty()) {
    Image image;
    ok = image.initWithFile(_path) && upload(image.getData(), image.getWidth(), image.getHeight(),
                                             image.hasPremultipliedAlpha(), _format);
  } else if (!_keptData.empty() && size_t(w) * size_t(h) * 4 == _keptData.size()) {
    // The kept pixels are used only when their byte count fits the recorded size, 4 bytes per
    // pixel.
    ok = upload(_keptData.data(), w, h, _keptPremultiplied, _format);
  }
  if (!ok) return false;
  // upload sets clamping and plain filters, so custom parameters have to be put back after it, and
  // mipmaps built again.
  if (_customParams) setTexParameters(_params[0], _params[1], _params[2], _params[3]);
  if (mipmaps) generateMipmap();
  return true;
}

void Texture2D::contextLost() {
  // No texture is touched here. Raising the number is enough to make isLost true for those already
  // uploaded.
  ++g_contextGeneration;
  noteGLContextLost();  // programs and the renderer's buffers died with it too
}

// --- VolatileTextureMgr ---

void VolatileTextureMgr::setKeepData(bool on) { g_keepData = on; }
bool VolatileTextureMgr::isKeepingData() { return g_keepData; }
size_t VolatileTextureMgr::getTextureCount() { return liveTextures().size(); }

size_t VolatileTextureMgr::getLostCount() {
  size_t n = 0;
  for (Texture2D* t : liveTextures())
    if (t->isLost() && t->canReload()) ++n;
  return n;
}

void VolatileTextureMgr::contextLost() { Texture2D::contextLost(); }

bool VolatileTextureMgr::recoverTexture(Texture2D* texture) {
  if (!texture || !texture->isLost()) return false;
  auto& live = liveTextures();
  if (std::find(live.begin(), live.end(), texture) == live.end()) return false;
  if (!texture->reload()) {
    logError("ERROR: texture %s could not be recovered", texture->getPath().c_str());
    return false;
  }
  return true;
}

// Reloads at most count textures, or all of them when count is negative, so the work can be spread
// over frames. Failed ones count too. With five lost textures and a count of 2, three calls return
// false, false and true; true means the list was finished.
bool VolatileTextureMgr::recoverTextures(int count) {
  // A copy: a reload may create or free textures (file reads, logs, hooks).
  std::vector<Texture2D*> lost;
  for (Texture2D* t : liveTextures())
    if (t->isLost() && t->canReload()) lost.push_back(t);
  int done = 0;
  for (Texture2D* t : lost) {
    if (count >= 0 && done >= count) return false;
    if (!t->reload()) {
      // Its file is gone: it stays empty, and is not tried again.
      logError("ERROR: texture %s could not be recovered", t->getPath().c_str());
      t->_path.clear();
      t->_keptData.clear();
    }
    ++done;
  }
  return true;
}

size_t VolatileTextureMgr::reloadAllTextures() {
  // Counted before the reload, so the result is the number tried, including those that fail.
  size_t before = getLostCount();
  recoverTextures(-1);
  return before;
}

// The director carries the engine's default format when it exists (scripts
// set it there); without one the process default stands in.
void Texture2D::setDefaultAlphaPixelFormat(PixelFormat format) {
  g_defaultAlphaFormat = format;
  if (auto* d = Director::peekInstance()) d->setDefaultTexturePixelFormat(int(format));
}

Texture2D::PixelFormat Texture2D::getDefaultAlphaPixelFormat() {
  if (auto* d = Director::peekInstance()) return PixelFormat(d->getDefaultTexturePixelFormat());
  return g_defaultAlphaFormat;
}

int Texture2D::bitsPerPixel(PixelFormat format) {
  // Resolved first, so AUTO and BGRA8888 are counted as the 32 bits they are uploaded with.
  switch (resolve(format)) {
    case PixelFormat::RGB888:
      return 24;
    case PixelFormat::RGB565:
    case PixelFormat::AI88:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
      return 16;
    case PixelFormat::A8:
    case PixelFormat::I8:
      return 8;
    default:
      return 32;
  }
}

size_t Texture2D::getMemoryBytes() const {
  // Widened before multiplying so that large sides do not overflow int. Mipmap levels are not
  // counted: 256x256 in RGBA4444 gives 256 * 256 * 16 / 8 = 131072 bytes.
  return size_t(_pixelsWide) * size_t(_pixelsHigh) * size_t(bitsPerPixel(_format)) / 8;
}

bool Texture2D::initWithImage(const Image& image) {
  return initWithImage(image, g_defaultAlphaFormat);
}

bool Texture2D::initWithImage(const Image& image, PixelFormat format) {
  if (image.isEmpty()) {
    logError("ERROR: Texture2D: empty image %s", image.getFilePath().c_str());
    return false;
  }
  // Pictures without alpha lose nothing in the default format, and asking
  // for an alpha format on them is what the default means.
  if (!upload(image.getData(), image.getWidth(), image.getHeight(), image.hasPremultipliedAlpha(),
              format))
    return false;
  // Has to follow upload, which sets _hasAlpha to true for whatever it is given.
  _hasAlpha = image.hasAlpha();
  _path = image.getFilePath();
  // A picture with a path can be read from its file again, so only pictures without one need their
  // pixels kept.
  if (_path.empty())
    keepData(image.getData(), image.getWidth(), image.getHeight(), image.hasPremultipliedAlpha());
  return true;
}

bool Texture2D::initWithData(const void* rgba, int w, int h, bool premultiplied,
                             PixelFormat format) {
  if (!rgba || w <= 0 || h <= 0 || w > Image::kMaxSide || h > Image::kMaxSide) {
    logError("ERROR: Texture2D: bad data %dx%d", w, h);
    return false;
  }
  if (!upload(static_cast<const unsigned char*>(rgba), w, h, premultiplied, format)) return false;
  // A path left from an earlier picture would make reload bring back that file instead of this
  // data.
  _path.clear();
  keepData(static_cast<const unsigned char*>(rgba), w, h, premultiplied);
  return true;
}

bool Texture2D::updateWithImage(const Image& image) {
  if (image.isEmpty()) return false;
  // The texture keeps its format: new pixels are converted to whatever the first upload resolved
  // to.
  bool ok = upload(image.getData(), image.getWidth(), image.getHeight(),
                   image.hasPremultipliedAlpha(), _format);
  if (ok) {
    _hasAlpha = image.hasAlpha();
    if (_path.empty())
      keepData(image.getData(), image.getWidth(), image.getHeight(), image.hasPremultipliedAlpha());
  }
  return ok;
}

// Premultiplies if needed, converts to the format's layout, then replaces level 0 of the texture.
// Size, format and flags are written only after GL has accepted the pixels, so a refused upload
// leaves the old values. The caller's binding is put back on success and failure alike.
bool Texture2D::upload(const unsigned char* rgba, int w, int h, bool premultiplied,
                       PixelFormat requested) {
  const PixelFormat format = resolve(requested);
  const size_t count = size_t(w) * size_t(h);
  std::vector<unsigned char> premul;
  if (!premultiplied) {
    // Works on a copy because the caller's pixels are const. A channel of 200 at alpha 128 becomes
    // (200 * 128 + 127) / 255 = 100.
    premul.assign(rgba, rgba + count * 4);
    for (size_t i = 0; i < premul.size(); i += 4) {
      unsigned a = premul[i + 3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c)
        premul[i + c] = static_cast<unsigned char>((premul[i + c] * a + 127) / 255);
    }
    rgba = premul.data();
  }

  GLenum glFormat = GL_RGBA, glType = GL_UNSIGNED_BYTE;
  std::vector<unsigned char> converted8;
  std::vector<uint16_t> converted16;
  const void* pixels = rgba;
  // GL rounds each row up to this many bytes. An RGB888 row 3 pixels wide has 9 bytes, and with 4
  // GL would step 12 and read skewed rows, so the packed 8-bit layouts use 1 and the two-byte ones
  // 2.
  GLint align = 4;
  switch (format) {
    case PixelFormat::RGB888:
      glFormat = GL_RGB;
      converted8.resize(count * 3);
      for (size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) converted8[i * 3 + c] = rgba[i * 4 + c];
      pixels = converted8.data();
      align = 1;
      break;
    case PixelFormat::A8:
    case PixelFormat::I8:
      glFormat = format == PixelFormat::A8 ? GL_ALPHA : GL_LUMINANCE;
      converted8.resize(count);
      for (size_t i = 0; i < count; ++i)
        converted8[i] = format == PixelFormat::A8 ? rgba[i * 4 + 3] : luminance(&rgba[i * 4]);
      pixels = converted8.data();
      align = 1;
      break;
    case PixelFormat::AI88:
      glFormat = GL_LUMINANCE_ALPHA;
      converted8.resize(count * 2);
      for (size_t i = 0; i < count; ++i) {
        // The colours are premultiplied by now, so the brightness is too.
        converted8[i * 2] = luminance(&rgba[i * 4]);
        converted8[i * 2 + 1] = rgba[i * 4 + 3];
      }
      pixels = converted8.data();
      align = 2;
      break;
    case PixelFormat::RGB565:
    case PixelFormat::RGBA4444:
    case PixelFormat::RGB5A1:
      converted16.resize(count);
      for (size_t i = 0; i < count; ++i) {
        const unsigned char* p = &rgba[i * 4];
        // Low bits are cut off, not rounded. In RGB565 the pixel 255, 128, 0 becomes 31, 32, 0,
        // packed as 0xFC00. In RGB5A1 alpha keeps one bit, so 128 and above is opaque.
        if (format == PixelFormat::RGB565)
          converted16[i] = uint16_t(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
        else if (format == PixelFormat::RGBA4444)
          converted16[i] =
              uint16_t(((p[0] >> 4) << 12) | ((p[1] >> 4) << 8) | ((p[2] >> 4) << 4) | (p[3] >> 4));
        else
          converted16[i] =
              uint16_t(((p[0] >> 3) << 11) | ((p[1] >> 3) << 6) | ((p[2] >> 3) << 1) | (p[3] >> 7));
      }
      glFormat = format == PixelFormat::RGB565 ? GL_RGB : GL_RGBA;
      glType = format == PixelFormat::RGB565     ? GL_UNSIGNED_SHORT_5_6_5
               : format == PixelFormat::RGBA4444 ? GL_UNSIGNED_SHORT_4_4_4_4
                                                 : GL_UNSIGNED_SHORT_5_5_5_1;
      pixels = converted16.data();
      align = 2;
      break;
    default:
      break;
  }

  // Drops errors left by earlier GL calls, which glOk would otherwise report as a failure of this
  // upload.
  while (glGetError() != GL_NO_ERROR) {
  }
  if (_name && _generation != g_contextGeneration.load()) _name = 0;  // died with its context
  // Remembers whether the name was made in this call: on failure only such a name is deleted,
  // while an existing texture keeps its own.
  const bool fresh = _name == 0;
  if (fresh) {
    glGenTextures(1, &_name);
    // New textures take the director's filtering setting (a texture uploaded
    // again after a lost context keeps its own).
    if (_pixelsWide == 0)
      if (auto* d = Director::peekInstance()) _antiAlias = d->isTexParamsAntiAlias();
  }
  if (!_name) {
    logError("ERROR: Texture2D: glGenTextures gave no name (no GL context?)");
    return false;
  }
  _generation = g_contextGeneration.load();
  GLint previous = 0;
  // The previous binding is saved so that a caller in the middle of drawing finds its texture
  // still bound afterwards.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, align);
  // OpenGL ES 2 wants the internal format to equal the pixel format, hence glFormat twice.
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(glFormat), w, h, 0, glFormat, glType, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (!glOk("glTexImage2D")) {
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (fresh) {
      glDeleteTextures(1, &_name);
      _name = 0;
    }
    return false;
  }
  // Only level 0 was replaced, so older mipmaps no longer match. The flag must be cleared before
  // applyFilter, which would otherwise choose a filter that reads them.
  _hasMipmaps = false;
  applyFilter();
  // OpenGL ES 2 samples textures whose sides are not powers of two only with edge clamping and
  // without mipmaps.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  _pixelsWide = w;
  _pixelsHigh = h;
  _contentSize = Size(float(w), float(h));
  _format = format;
  // True for either kind of input, since straight alpha was multiplied in above.
  _premultiplied = true;
  _hasAlpha = true;
  return true;
}

// Works on whatever texture is bound, so callers bind this one first. Only the minifying filter
// has mipmap variants.
void Texture2D::applyFilter() {
  GLint minFilter = _antiAlias ? (_hasMipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR)
                               : (_hasMipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, _antiAlias ? GL_LINEAR : GL_NEAREST);
}

void Texture2D::setAntiAliasTexParameters() { setFiltering(true); }

void Texture2D::setAliasTexParameters() { setFiltering(false); }

void Texture2D::setFiltering(bool antiAlias) {
  _antiAlias = antiAlias;
  // Keeps the remembered filters in step, so a reload does not bring back the older ones. The wrap
  // modes stay.
  if (_customParams) _params[0] = _params[1] = antiAlias ? GL_LINEAR : GL_NEAREST;
  // The choice is already stored, so a texture without a live name gets it at its next upload.
  if (!getName()) return;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  applyFilter();
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

void Texture2D::setTexParameters(unsigned minFilter, unsigned magFilter, unsigned wrapS,
                                 unsigned wrapT) {
  if (!getName()) return;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrapT));
  glOk("glTexParameteri");
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  // The magnifying filter alone decides this flag, which later uploads use to choose their
  // filters.
  _antiAlias = magFilter == GL_LINEAR;
  _customParams = true;
  // Remembered for reload, because upload resets all four.
  _params[0] = minFilter, _params[1] = magFilter, _params[2] = wrapS, _params[3] = wrapT;
}

bool Texture2D::generateMipmap() {
  if (!getName()) return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  glGenerateMipmap(GL_TEXTURE_2D);
  bool ok = glOk("glGenerateMipmap");
  // The filter moves to a mipmap one only once the levels exist. OpenGL ES 2 refuses to build them
  // for sides that are not powers of two, and the texture then keeps its plain filter.
  if (ok) {
    _hasMipmaps = true;
    applyFilter();
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return ok;
}

// OpenGL ES 2 cannot read a texture directly, so it is attached to a temporary framebuffer and one
// pixel is read from there. Row 0 is the first row uploaded. The colour is returned with straight
// alpha.
bool Texture2D::getPixel(int x, int y, uint8_t rgba[4]) const {
  if (!getName() || x < 0 || y < 0 || x >= _pixelsWide || y >= _pixelsHigh) return false;
  GLint previousFbo = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _name, 0);
  // Not every texture format can be drawn to, and those that cannot give no complete framebuffer
  // and no pixel.
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (ok) {
    GLint align = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    ok = glOk("glReadPixels");
  } else {
    logError("ERROR: Texture2D: pixel format %d cannot be read back", int(_format));
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
  glDeleteFramebuffers(1, &fbo);
  // Alpha 0 is left out to avoid dividing by zero, and 255 needs no change. The way back is not
  // exact: a stored 100 at alpha 128 gives (25500 + 64) / 128 = 199, though 200 went in.
  if (ok && _premultiplied && rgba[3] != 0 && rgba[3] != 255) {
    for (int c = 0; c < 3; ++c) {
      unsigned v = (unsigned(rgba[c]) * 255 + rgba[3] / 2) / rgba[3];
      rgba[c] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
  }
  return ok;
}

// Uploads one byte per pixel as it stands, without the conversions of upload. Size and format are
// recorded only once GL has accepted the data.
bool Texture2D::initWithAlpha(const uint8_t* alpha, int w, int h) {
  if (!alpha || w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    logError("ERROR: Texture2D: alpha texture of %dx%d refused", w, h);
    return false;
  }
  while (glGetError() != GL_NO_ERROR) {
  }
  if (_name && _generation != g_contextGeneration.load()) _name = 0;
  if (!_name) glGenTextures(1, &_name);
  if (!_name) {
    logError("ERROR: Texture2D: glGenTextures gave no name (no GL context?)");
    return false;
  }
  _generation = g_contextGeneration.load();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  // Rows are w bytes with no padding, so the default alignment of 4 would misread widths that are
  // not multiples of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  bool ok = glOk("glTexImage2D");
  if (ok) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  if (!ok) return false;
  _pixelsWide = w;
  _pixelsHigh = h;
  _contentSize = Size(float(w), float(h));
  _format = PixelFormat::A8;
  // There is no colour here for the alpha to be multiplied into.
  _premultiplied = false;
  _hasAlpha = true;
  _antiAlias = true;
  return true;
}

bool Texture2D::updateAlphaRegion(int x, int y, int w, int h, const uint8_t* alpha) {
  // A region that reaches over an edge is refused whole, not clipped. On a 256 pixel wide texture,
  // x 250 with w 6 fits and w 7 does not.
  if (!getName() || _format != PixelFormat::A8 || !alpha || x < 0 || y < 0 || w <= 0 || h <= 0 ||
      x + w > _pixelsWide || y + h > _pixelsHigh)
    return false;
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, _name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Overwrites the rectangle in place and keeps the texture's storage. alpha holds w * h bytes for
  // the region alone, not rows of the full texture.
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_ALPHA, GL_UNSIGNED_BYTE, alpha);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  bool ok = glOk("glTexSubImage2D");
  glBindTexture(GL_TEXTURE_2D, GLuint(previous));
  return ok;
}

}  // namespace engine
