// CTexture2D, CSpriteFrame, CSpriteFrameCache and CTextureCache: textures,
// sheet frames and the two caches, with their deferred purges.
#include "engine/textures/Texture2D.h"

#include <memory>
#include <string>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/ImageFiles.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/SpriteInit.h"
#include "src/script/wrap/ScriptTarget.h"
#include "src/script/wrap/ValueCallback.h"

using engine::Rect;
using engine::SpriteFrame;
using engine::SpriteFrameCache;
using engine::Texture2D;
using engine::TextureCache;
using eobject::PixelFormatOverride;
using wrap::Required;

namespace {

using BTexture = catalogue::Bind<ClassId::Texture2D, Texture2D>;
using BFrame = catalogue::Bind<ClassId::SpriteFrame, SpriteFrame>;
using BFrameCache = catalogue::Bind<ClassId::SpriteFrameCache, SpriteFrameCache>;
using BTextureCache = catalogue::Bind<ClassId::TextureCache, TextureCache>;

// ---- CTexture2D ---------------------------------------------------------------

// Outside the texture (or when it cannot be read back) every channel is 0.
std::tuple<unsigned char, unsigned char, unsigned char, unsigned char> getPixel(Texture2D* t,
                                                                                unsigned int x,
                                                                                unsigned int y) {
  uint8_t rgba[4] = {0, 0, 0, 0};
  // The coordinates are unsigned, so one comparison for each axis is enough: in a texture 64
  // pixels wide, x may be 0 to 63, and a negative number wrapped to unsigned is far past the end.
  // The size tests come first, so the casts to int only see coordinates inside the texture.
  if (x >= unsigned(t->getPixelsWide()) || y >= unsigned(t->getPixelsHigh()) ||
      !t->getPixel(int(x), int(y), rgba)) {
    // Cleared again in case a failed read had already written some of the channels.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
  }
  return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

void setAntiAlias(Texture2D* t, bool on) {
  if (on)
    t->setAntiAliasTexParameters();
  else
    t->setAliasTexParameters();
}

const wrap::Method kTextureMethods[] = {
    BTexture::def<"GetContentSize", "->ff", &Texture2D::getContentSize>(),
    BTexture::def<"GetContentSizeInPixels", "->ff", &Texture2D::getContentSizeInPixels>(),
    BTexture::def<"GetName", "->I", &Texture2D::getName>(),
    BTexture::def<"SetTexParamsAntiAlias", "B", setAntiAlias>(),
    BTexture::def<"SetTexParams", "IIII", &Texture2D::setTexParameters>(),
    BTexture::def<"GetPixel", "II->BBBB", getPixel>(),
};

// ---- CSpriteFrame -------------------------------------------------------------

void retainFrame(SpriteFrame* f) {
  // The reference and the count go up together. The count sits on the frame itself, so it is
  // shared by all scripts that use this frame: after two Retains, two Releases take effect and a
  // third is only logged.
  f->retain();
  ++f->scriptRetains;
}

// Only what the script took with Retain goes back: an extra Release would
// take a reference the cache or a sprite holds and end the frame under them.
void releaseFrame(SpriteFrame* f) {
  if (f->scriptRetains == 0) {
    engine::log("WARNING: SpriteFrame Release without a matching Retain ignored");
    return;
  }
  // The count goes down first because release() may destroy the frame that holds it.
  --f->scriptRetains;
  f->release();
}

const wrap::Method kFrameMethods[] = {
    BFrame::def<"Retain", "", retainFrame>(),
    BFrame::def<"Release", "", releaseFrame>(),
};

SpriteFrame* createFrame(Texture2D* texture, float x, float y, float w, float h) {
  // No texture, no frame: null is returned without calling the engine.
  return texture ? SpriteFrame::createWithTexture(texture, Rect(x, y, w, h)) : nullptr;
}

// ---- CSpriteFrameCache ----------------------------------------------------------

void addSheet(SpriteFrameCache* cache, std::string_view sheet, int format) {
  PixelFormatOverride override(format);
  cache->addSpriteFramesWithFile(std::string(sheet));
}

void addSheetAsync(SpriteFrameCache* cache, std::string_view sheet, PyObject* callback, int value,
                   int format) {
  // The override ends when this function returns, not when the sheet has arrived, so it can affect
  // the load only through the format in force while the request is made.
  PixelFormatOverride override(format);
  std::function<void(int)> call = wrap::valueCallback(callback);
  // The callback and its value are captured by copy, since this function's locals may be gone when
  // the sheet is done. The success flag is dropped: the script gets the same call, with value as
  // its only argument, whether the flag is true or false.
  cache->addSpriteFramesWithFileAsync(std::string(sheet), [call, value](bool) {
    if (call) call(value);
  });
}

void requestCleanup(uint32_t bits) {
  // Without a director the request is dropped.
  if (engine::Director* d = engine::Director::peekInstance()) d->requestCleanup(bits);
}

const wrap::Method kFrameCacheMethods[] = {
    BFrameCache::staticDef<"GetInstance", "->CSpriteFrameCache", &SpriteFrameCache::getInstance>(),
    BFrameCache::def<"AddSpriteFramesWithFile", "s|i", addSheet, -1>(),
    BFrameCache::def<"AddSpriteFramesWithFileAsync", "sOi|i", addSheetAsync, -1>(),
    BFrameCache::def<"GetSpriteFrameByName", "s->CSpriteFrame",
                     [](SpriteFrameCache* c, std::string_view name) {
                       return c->getSpriteFrameByName(std::string(name));
                     }>(),
    BFrameCache::def<"RemoveSpriteFramesFromFile", "s",
                     [](SpriteFrameCache* c, std::string_view sheet) {
                       c->removeSpriteFramesFromFile(std::string(sheet));
                     }>(),
    BFrameCache::def<"RemoveUnusedSpriteFrames", "",
                     [](SpriteFrameCache*) {
                       // The cache argument is unused because the purge goes through the director;
                       // a script must not count on the frames being gone when the call returns.
                       requestCleanup(engine::kCleanupUnusedSpriteFrames);
                     }>(),
};

// ---- CTextureCache --------------------------------------------------------------

Texture2D* addImage(TextureCache* cache, std::string_view file, int format) {
  PixelFormatOverride override(format);
  return cache->addImage(std::string(file));
}

// The callback gets (texture, value); a file that could not be loaded gives
// (None, value), so a script waiting for it is not left waiting.
void addImageAsync(TextureCache* cache, std::string_view file, PyObject* callback, int value,
                   int format) {
  // As with sheets, the override covers only the making of the request.
  PixelFormatOverride override(format);
  std::shared_ptr<wrap::ScriptTarget> target;
  // Only bound methods and plain Python functions are taken. Anything else, None included, leaves
  // target null: the image is still requested, but nobody is called when it is done.
  if (callback && (PyMethod_Check(callback) || PyFunction_Check(callback))) {
    target = std::make_shared<wrap::ScriptTarget>();
    if (!target->set(callback, wrap::ScriptTarget::Accept::MethodOrFunction)) target.reset();
  }
  // The shared pointer keeps the target alive for as long as the loader holds this callback, after
  // the function itself has returned.
  cache->addImageAsync(std::string(file), [target, value](Texture2D* texture) {
    if (!target) return;
    PyObject* w = wrap::wrapperFor(texture, &PY_Texture2DType);
    if (!w) {
      // No Python caller is waiting here to receive the exception, so it is cleared rather than
      // left pending for unrelated code. The script is not called in this case.
      PyErr_Clear();
      return;
    }
    // The format O takes its own reference for the argument tuple, so w is still ours to release
    // below. With value 7 the script receives (texture, 7).
    target->call(false, "", nullptr, "(Oi)", w, value);
    Py_DECREF(w);
  });
}

// Keys are full paths; a script may name the file as it loaded it.
Texture2D* textureForKey(TextureCache* cache, std::string_view key) {
  std::string k(key);
  // The name is tried as given first, because a key passed to AddUserTexture need not be a path;
  // only a miss is turned into a full path and looked up again.
  if (Texture2D* t = cache->getTextureForKey(k)) return t;
  return cache->getTextureForKey(engine::fullImagePath(k));
}

void removeTextureForKey(TextureCache* cache, std::string_view key) {
  // Removal goes by the texture found, not by the name, since the entry may be stored under the
  // full path. An unknown name changes nothing.
  if (Texture2D* t = textureForKey(cache, key)) cache->removeTexture(t);
}

void invalidTextureForKey(TextureCache* cache, std::string_view key) {
  std::string k(key);
  // Reloading needs the key rather than the texture, so textureForKey cannot be used; k becomes
  // the full path when the given name is not a key. If that is unknown too, the reload is still
  // tried, and a false result is logged with the name the script gave.
  if (!cache->getTextureForKey(k)) k = engine::fullImagePath(k);
  if (!cache->reloadTexture(k))
    engine::logError("ERROR: TextureCache: cannot reload %s", std::string(key).c_str());
}

Texture2D* addUserTexture(TextureCache* cache, Required<Texture2D> texture, std::string_view key) {
  return cache->addUserTexture(texture, std::string(key));
}

// RemoveUnusedTextures asks for one fixed purge, while RemoveUnusedTextureBit hands the script's
// integer on as a bit mask, so one call can ask for several; -1 sets all 32 bits.
const wrap::Method kTextureCacheMethods[] = {
    BTextureCache::staticDef<"GetInstance", "->CTextureCache", &TextureCache::getInstance>(),
    BTextureCache::def<"AddImage", "s|i->CTexture2D", addImage, -1>(),
    BTextureCache::def<"AddImageAsync", "sOi|i", addImageAsync, -1>(),
    BTextureCache::def<"RemoveUnusedTextures", "",
                       [](TextureCache*) { requestCleanup(engine::kCleanupUnusedTextures); }>(),
    BTextureCache::def<"GetTextureForKey", "s->CTexture2D", textureForKey>(),
    BTextureCache::def<"RemoveTextureForKey", "s", removeTextureForKey>(),
    BTextureCache::def<"InvalidTextureForKey", "s", invalidTextureForKey>(),
    BTextureCache::def<"AddUserTexture", "Os->CTexture2D", addUserTexture>(),
    BTextureCache::def<"RemoveUnusedTextureBit", "i",
                       [](TextureCache*, int bits) { requestCleanup(uint32_t(bits)); }>(),
};

}  // namespace

// No initialiser is bound: scripts get textures from the texture cache or from objects that use
// them, such as a sprite.
RPG_BIND_CLASS(Texture2D, kTextureMethods, nullptr);
// No defaults are listed, so a script must give the texture and all four numbers of the rectangle.
RPG_BIND_CLASS(SpriteFrame, kFrameMethods, BFrame::init<createFrame>);
// Scripts reach both caches through GetInstance.
RPG_BIND_CLASS(SpriteFrameCache, kFrameCacheMethods, nullptr);
RPG_BIND_CLASS(TextureCache, kTextureCacheMethods, nullptr);
