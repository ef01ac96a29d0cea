// Texture2D: one GL ES 2.0 texture and what the engine knows of it.
//
// Pixels are always stored with premultiplied alpha: initWithImage and
// initWithData premultiply a straight-alpha source on upload, so every texture
// draws with the renderer's premultiplied blend (ONE, ONE_MINUS_SRC_ALPHA) and
// hasPremultipliedAlpha() is true for every loaded texture.
//
// The texture type is an integer tag the cache purges by (2 to the power of
// the type is its bit in a purge request). Frame-loop thread only (needs the
// GL context current).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Size.h"

namespace engine {

class Image;

class Texture2D : public Ref {
 public:
  // Upload formats; the numbers are the ones scripts pass (2 is 32-bit RGBA).
  enum class PixelFormat : int {
    AUTO = 0,
    BGRA8888 = 1,  // stored as RGBA8888: GL ES 2.0 has no BGRA upload
    RGBA8888 = 2,
    RGB888 = 3,
    RGB565 = 4,
    A8 = 5,
    I8 = 6,
    AI88 = 7,
    RGBA4444 = 8,
    RGB5A1 = 9,
    DEFAULT = AUTO,
  };

  // Well-known type tags.
  static constexpr int kTypeDefault = 0;
  static constexpr int kTypeScreenCapture = 7;
  static constexpr int kTypeMapTile = 8;
  static constexpr int kTypeSprite2D = 9;
  static constexpr int kTypeMeshPaletteMask = 11;
  static constexpr int kTypeGifFrame = 12;

  Texture2D();
  ~Texture2D() override;

  // Uploads the picture (premultiplying a straight-alpha copy) in the
  // default pixel format. False (and a log line) for an empty picture or a GL failure.
  bool initWithImage(const Image& image);
  bool initWithImage(const Image& image, PixelFormat format);
  // Uploads w*h RGBA8 pixels, top row first; premultiplied says whether the
  // colours already carry alpha (a screen read-back does).
  bool initWithData(const void* rgba, int w, int h, bool premultiplied = false,
                    PixelFormat format = PixelFormat::RGBA8888);
  // An alpha-only (A8) texture of w*h coverage bytes, top row first: glyph
  // atlases. It samples as (0, 0, 0, a); draw it with the A8 program.
  bool initWithAlpha(const uint8_t* alpha, int w, int h);
  // Replaces a w*h block at (x, y) of an alpha texture (rows of w bytes).
  bool updateAlphaRegion(int x, int y, int w, int h, const uint8_t* alpha);
  // Replaces the pixels of this texture in place (same GL name), e.g. when a
  // file was downloaded again.
  bool updateWithImage(const Image& image);

  // The GL name; 0 before upload and after the context it lived in was lost.
  unsigned getName() const;
  int getPixelsWide() const { return _pixelsWide; }
  int getPixelsHigh() const { return _pixelsHigh; }
  Size getContentSize() const { return _contentSize; }
  Size getContentSizeInPixels() const { return Size(float(_pixelsWide), float(_pixelsHigh)); }
  bool hasPremultipliedAlpha() const { return _premultiplied; }
  PixelFormat getPixelFormat() const { return _format; }
  bool hasAlpha() const { return _hasAlpha; }

  void setTextureType(int type) { _type = type; }
  int getTextureType() const { return _type; }

  // Linear filtering (mipmap-aware) / nearest filtering.
  void setAntiAliasTexParameters();
  void setAliasTexParameters();
  bool isAntiAlias() const { return _antiAlias; }
  // Raw GL parameters: min filter, mag filter, wrap s, wrap t.
  void setTexParameters(unsigned minFilter, unsigned magFilter, unsigned wrapS, unsigned wrapT);
  bool generateMipmap();
  bool hasMipmaps() const { return _hasMipmaps; }

  // Straight-alpha RGBA of pixel (x, y), y counted from the top row. Reads
  // the texture back through a framebuffer object. False outside the texture.
  bool getPixel(int x, int y, uint8_t rgba[4]) const;

  // The file the texture came from ("" for textures built from data).
  const std::string& getPath() const { return _path; }
  void setPath(const std::string& path) { _path = path; }

  // Bytes of GPU memory the pixels take, for statistics.
  size_t getMemoryBytes() const;

  // Default upload format (AUTO means RGBA8888): the director's setting when
  // a director exists. New textures also take the director's filtering.
  static void setDefaultAlphaPixelFormat(PixelFormat format);
  static PixelFormat getDefaultAlphaPixelFormat();
  static int bitsPerPixel(PixelFormat format);

  // The host calls this when its GL context is destroyed or lost: names made
  // in it are gone (one context at a time holds the engine's textures), and
  // deleting them later could hit another context's textures. Textures keep
  // what they need to be uploaded again (VolatileTextureMgr). Programs and
  // the renderer's buffers are forgotten too and made again on use
  // (noteGLContextLost, engine/render/GL.h).
  static void contextLost();

 private:
  friend class VolatileTextureMgr;
  bool upload(const unsigned char* rgba, int w, int h, bool premultiplied, PixelFormat format);
  void applyFilter();
  void setFiltering(bool antiAlias);
  void keepData(const unsigned char* rgba, int w, int h, bool premultiplied);
  // Uploads again from the file or the kept pixels, with the same format and
  // parameters. False when there is nothing to upload from.
  bool reload();
  bool isLost() const;
  bool canReload() const { return !_path.empty() || !_keptData.empty(); }

  unsigned _name = 0;
  int _pixelsWide = 0;
  int _pixelsHigh = 0;
  Size _contentSize;
  PixelFormat _format = PixelFormat::RGBA8888;
  bool _premultiplied = false;
  bool _hasAlpha = true;
  bool _antiAlias = true;
  bool _hasMipmaps = false;
  int _type = kTypeDefault;
  uint32_t _generation = 0;
  std::string _path;
  // For recovery after a lost context.
  std::vector<unsigned char> _keptData;  // RGBA of data textures, when kept
  bool _keptPremultiplied = false;
  bool _customParams = false;
  unsigned _params[4] = {0, 0, 0, 0};
};

}  // namespace engine
