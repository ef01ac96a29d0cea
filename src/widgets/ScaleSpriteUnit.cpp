// ScaleSpriteUnit: texel-centre coordinates and power-of-two tiles.
#include "src/widgets/ScaleSpriteUnit.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/image/Image.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/widgets/SliceLayout.h"

using engine::Image;
using engine::Rect;
using engine::Size;
using engine::Texture2D;
using engine::Vec2;

namespace rpgcore {

namespace {

// Creates slice sprites and gives them texture coordinates that end on texel centres. Most
// factories run an init call through made, which turns a failure into null. createPOT instead
// loads or reuses a repeat-wrapped texture with power-of-two sides and remembers the picture's
// real size beside it. The ratio of the two sizes goes into _pixelsPerPoint, which
// updateQuadTexCoords uses to turn rectangle points into texture pixels.
template <class Init>
ScaleSpriteUnit* made(Init init) {
  ScaleSpriteUnit* u = ScaleSpriteUnit::create();
  // A sprite whose init failed is already autoreleased, so dropping the pointer does not leak it.
  return init(u) ? u : nullptr;
}

// Doubles from 1 until v is reached: 100 gives 128, 64 stays 64, and 0 or less gives 1.
int nextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The picture resampled to w x h (bilinear, premultiplied so that clear
// pixels do not darken their neighbours, wrapping at the edges because the
// result is tiled). Premultiplied RGBA8, top row first.
std::vector<unsigned char> resampled(const Image& src, int w, int h) {
  const int sw = src.getWidth(), sh = src.getHeight();
  std::vector<float> pre(size_t(sw) * size_t(sh) * 4);
  const unsigned char* s = src.getData();
  const bool already = src.hasPremultipliedAlpha();
  for (size_t i = 0; i < size_t(sw) * size_t(sh); ++i) {
    float a = s[i * 4 + 3] / 255.0f;
    // Colours that already carry their alpha are taken as they are; multiplying a second time
    // would darken half-clear pixels.
    for (int c = 0; c < 3; ++c) pre[i * 4 + c] = s[i * 4 + c] / 255.0f * (already ? 1 : a);
    pre[i * 4 + 3] = a;
  }
  std::vector<unsigned char> out(size_t(w) * size_t(h) * 4);
  auto at = [&](int x, int y, int c) {
    // The remainder of a negative number is negative in C++, hence the added width and second
    // remainder: with sw 100, x = -1 becomes -1, then 99, the last column.
    x = ((x % sw) + sw) % sw;
    y = ((y % sh) + sh) % sh;
    return pre[(size_t(y) * size_t(sw) + size_t(x)) * 4 + size_t(c)];
  };
  for (int y = 0; y < h; ++y) {
    // Maps pixel centre to pixel centre. Going from 100 rows to 128, y = 0 gives fy = -0.109, so
    // y0 = -1 and ty = 0.891, which blends the last source row with the first and lets tiles join.
    float fy = (y + 0.5f) * float(sh) / float(h) - 0.5f;
    // A plain cast would round -0.109 towards 0 and make the weight ty negative; floor keeps it
    // from 0 up to 1.
    int y0 = int(std::floor(fy));
    float ty = fy - float(y0);
    for (int x = 0; x < w; ++x) {
      float fx = (x + 0.5f) * float(sw) / float(w) - 0.5f;
      int x0 = int(std::floor(fx));
      float tx = fx - float(x0);
      for (int c = 0; c < 4; ++c) {
        float v = (at(x0, y0, c) * (1 - tx) + at(x0 + 1, y0, c) * tx) * (1 - ty) +
                  (at(x0, y0 + 1, c) * (1 - tx) + at(x0 + 1, y0 + 1, c) * tx) * ty;
        out[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] =
            static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
      }
    }
  }
  return out;
}

// Picture sizes of the power-of-two textures made here, by cache key: a
// resampled texture no longer tells its picture's size.
std::unordered_map<std::string, Size>& pictureSizes() {
  static std::unordered_map<std::string, Size> sizes;
  return sizes;
}

}  // namespace

ScaleSpriteUnit* ScaleSpriteUnit::create() {
  auto* u = new ScaleSpriteUnit();
  u->autorelease();
  return u;
}

ScaleSpriteUnit* ScaleSpriteUnit::create(const std::string& file) {
  return made([&](ScaleSpriteUnit* u) { return u->initWithFile(file); });
}

ScaleSpriteUnit* ScaleSpriteUnit::createWithTexture(Texture2D* texture) {
  return made([&](ScaleSpriteUnit* u) { return u->initWithTexture(texture, Rect()); });
}

ScaleSpriteUnit* ScaleSpriteUnit::createWithTexture(Texture2D* texture, const Rect& rect,
                                                    bool rotated) {
  if (!texture) {
    engine::logError("Engine: ScaleSpriteUnit without a texture");
    return nullptr;
  }
  // Goes round initWithTexture, to which the overload above passes an empty rectangle; here an
  // empty rectangle has to stay empty.
  ScaleSpriteUnit* u = create();
  u->setTexture(texture);
  u->setTextureRect(rect, rotated, rect.size);
  return u;
}

ScaleSpriteUnit* ScaleSpriteUnit::createWithSpriteFrame(engine::SpriteFrame* frame) {
  return made([&](ScaleSpriteUnit* u) { return u->initWithSpriteFrame(frame); });
}

ScaleSpriteUnit* ScaleSpriteUnit::createWithSpriteFrameName(const std::string& name) {
  return made([&](ScaleSpriteUnit* u) { return u->initWithSpriteFrameName(name); });
}

ScaleSpriteUnit* ScaleSpriteUnit::createPOT(const std::string& file) {
  engine::TextureCache* cache = engine::TextureCache::getInstance();
  // The prefix keeps the repeat-wrapped copy under a different key from the plain file path.
  const std::string key = "pot:" + engine::FileUtils::getInstance()->fullPathForFilename(file);
  Texture2D* texture = cache->getTextureForKey(key);
  auto known = pictureSizes().find(key);
  // Both halves are needed: a cached texture without its recorded size gives no ratio, and a size
  // may outlast a texture that has left the cache. Either gap loads the picture again.
  if (!texture || known == pictureSizes().end()) {
    Image picture;
    if (!picture.initWithFile(file)) return nullptr;  // the image logged why
    const int w = picture.getWidth(), h = picture.getHeight();
    const int pw = nextPowerOfTwo(w), ph = nextPowerOfTwo(h);
    if (pw == w && ph == h) {
      texture = cache->addImage(picture, key);
    } else {
      Image pot;
      std::vector<unsigned char> px = resampled(picture, pw, ph);
      if (pot.initWithRawData(px.data(), pw, ph, true)) texture = cache->addImage(pot, key);
    }
    if (!texture) return nullptr;
    // OpenGL ES 2 without an extension allows GL_REPEAT only on textures with power-of-two sides,
    // which is why the sides were raised above.
    texture->setTexParameters(GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT);
    // Overwrites a size left over from an earlier load under the same key.
    known = pictureSizes().insert_or_assign(key, Size(float(w), float(h))).first;
  }
  const Size picture = known->second;
  ScaleSpriteUnit* u = create();
  // A 100 x 60 picture held in a 128 x 64 texture gives 1.28 and about 1.067. It is set before the
  // texture and rectangle so that a coordinate update they cause already uses it.
  u->_pixelsPerPoint = Vec2(float(texture->getPixelsWide()) / picture.width,
                            float(texture->getPixelsHigh()) / picture.height);
  u->setTexture(texture);
  u->setTextureRect(Rect(Vec2(), picture), false, picture);
  return u;
}

void ScaleSpriteUnit::updateQuadTexCoords() {
  if (!_texture) return;
  const float tw = float(_texture->getPixelsWide()), th = float(_texture->getPixelsHigh());
  if (tw <= 0 || th <= 0) return;
  // A rotated rect's stored region is its height wide and its width high.
  const float w = _rectRotated ? _rect.size.height : _rect.size.width;
  const float h = _rectRotated ? _rect.size.width : _rect.size.height;
  // The scaling is what makes large rectangles tile: at 1.28 pixels per point a rectangle 250 wide
  // spans 320 texels of a 128-wide texture, about two and a half repeats.
  auto [left, right] =
      texelCentreSpan(_rect.origin.x * _pixelsPerPoint.x, w * _pixelsPerPoint.x, tw);
  auto [top, bottom] =
      texelCentreSpan(_rect.origin.y * _pixelsPerPoint.y, h * _pixelsPerPoint.y, th);
  setQuadTexCoords(left, right, top, bottom);
}

}  // namespace rpgcore
