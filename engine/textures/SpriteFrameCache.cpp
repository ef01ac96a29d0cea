// Sprite sheets and the frame table (see SpriteFrameCache.h).
#include "engine/textures/SpriteFrameCache.h"

#include <cmath>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/image/ImageFiles.h"
#include "engine/textures/PropertyList.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

namespace {
SpriteFrameCache* g_instance = nullptr;
// 32 MiB, or 33554432 bytes. readSheet checks it after the read but before the text is copied and
// parsed.
constexpr size_t kMaxSheetBytes = 32u << 20;
}  // namespace

SpriteFrameCache* SpriteFrameCache::getInstance() {
  if (!g_instance) g_instance = new SpriteFrameCache();
  return g_instance;
}

void SpriteFrameCache::destroyInstance() {
  // The global pointer is cleared before the delete, so getInstance does not hand out the dying
  // cache while its frames are being released.
  SpriteFrameCache* cache = g_instance;
  g_instance = nullptr;
  delete cache;
}

SpriteFrameCache::~SpriteFrameCache() {
  removeSpriteFrames();
  if (g_instance == this) g_instance = nullptr;
}

// On success "frames" is certain to be a dict, which addFrames relies on when it walks it.
bool SpriteFrameCache::readSheet(const std::string& plist, PlistValue& out) const {
  std::vector<unsigned char> bytes;
  if (!readImageFile(plist, bytes)) {
    logError("ERROR: SpriteFrameCache: cannot read %s", plist.c_str());
    return false;
  }
  if (bytes.size() > kMaxSheetBytes) {
    logError("ERROR: SpriteFrameCache: %s is too large (%zu bytes)", plist.c_str(), bytes.size());
    return false;
  }
  if (!parsePropertyList(std::string(bytes.begin(), bytes.end()), out, plist)) return false;
  if (out["frames"].type != PlistValue::Type::Dict) {
    logError("ERROR: SpriteFrameCache: %s has no frames", plist.c_str());
    return false;
  }
  return true;
}

std::string SpriteFrameCache::textureFileFor(const std::string& plist,
                                             const PlistValue& sheet) const {
  const PlistValue& meta = sheet["metadata"];
  // realTextureFileName wins over textureFileName. A missing metadata dict or entry reads as empty
  // text and leads on to the name made from the sheet's own.
  std::string name = meta["realTextureFileName"].asString();
  if (name.empty()) name = meta["textureFileName"].asString();
  if (!name.empty()) {
    // Relative to the sheet's folder, as sheet writers store it.
    auto slash = plist.find_last_of('/');
    // Only a bare name gets the sheet's folder: for "ui/menu.plist", "menu.png" becomes
    // "ui/menu.png", while "img/menu.png" stays as written.
    if (slash != std::string::npos && name.find('/') == std::string::npos)
      name = plist.substr(0, slash + 1) + name;
    return name;
  }
  auto dot = plist.find_last_of('.');
  auto slash = plist.find_last_of('/');
  // A dot counts as an extension only after the last slash. "ui/menu.plist" gives "ui/menu.png",
  // and "v1.2/menu" gives "v1.2/menu.png" instead of being cut inside the folder name.
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? plist.substr(0, dot)
                         : plist;
  return base + ".png";
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist) {
  if (isSpriteFramesWithFileLoaded(plist)) return true;
  PlistValue sheet;
  if (!readSheet(plist, sheet)) return false;
  std::string textureFile = textureFileFor(plist, sheet);
  Texture2D* texture = TextureCache::getInstance()->addImage(textureFile);
  if (!texture) {
    logError("ERROR: SpriteFrameCache: no texture %s for %s", textureFile.c_str(), plist.c_str());
    return false;
  }
  // The key must be the full path, because isSpriteFramesWithFileLoaded and
  // removeSpriteFramesFromFile look the sheet up by it.
  return addFrames(sheet, texture, fullImagePath(plist));
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist,
                                               const std::string& textureFile) {
  // Tested before the texture is loaded, so a repeated call costs no texture work.
  if (isSpriteFramesWithFileLoaded(plist)) return true;
  Texture2D* texture = TextureCache::getInstance()->addImage(textureFile);
  if (!texture) {
    logError("ERROR: SpriteFrameCache: no texture %s for %s", textureFile.c_str(), plist.c_str());
    return false;
  }
  return addSpriteFramesWithFile(plist, texture);
}

bool SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture) {
  if (!texture) return false;
  if (isSpriteFramesWithFileLoaded(plist)) return true;
  PlistValue sheet;
  if (!readSheet(plist, sheet)) return false;
  return addFrames(sheet, texture, fullImagePath(plist));
}

// Unlike the file versions this has no already-loaded test: the text is parsed on each call, and
// frames whose names exist are replaced. source becomes the sheet key as given.
bool SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& content,
                                                      Texture2D* texture,
                                                      const std::string& source) {
  if (!texture) return false;
  PlistValue sheet;
  if (!parsePropertyList(content, sheet, source.empty() ? "(sheet text)" : source)) return false;
  if (sheet["frames"].type != PlistValue::Type::Dict) return false;
  return addFrames(sheet, texture, source);
}

void SpriteFrameCache::addSpriteFramesWithFileAsync(const std::string& plist,
                                                    std::function<void(bool)> callback,
                                                    int priority) {
  auto finish = [callback](bool ok) {
    if (callback) callback(ok);
  };
  PlistValue sheet;
  if (isSpriteFramesWithFileLoaded(plist)) {
    // Already there: still answer from the frame loop, never from inside this call.
    Director::getInstance()->getScheduler()->runOnFrameThread([finish] { finish(true); });
    return;
  }
  // A failed read does not return here. It is remembered in readable, and the answer comes through
  // the texture callback like the others.
  const bool readable = readSheet(plist, sheet);
  std::string textureFile = readable ? textureFileFor(plist, sheet) : std::string();
  const std::string key = fullImagePath(plist);
  // Taken now and compared on arrival: reset raises _generation, so a texture that arrives after a
  // reset adds no frames to the emptied cache.
  const uint64_t generation = _generation;
  // The sheet is moved only after textureFileFor has read it. Sharing it lets the callback be
  // copied without copying the whole tree.
  auto shared = std::make_shared<PlistValue>(std::move(sheet));
  TextureCache::getInstance()->addImageAsync(
      textureFile,
      [this, shared, key, generation, readable, finish](Texture2D* texture) {
        if (generation != _generation || g_instance != this) return;  // reset since
        // The same sheet may have been loaded by another call while the texture was on its way;
        // that counts as success and adds nothing twice.
        bool ok = readable && texture && (_sheets.count(key) || addFrames(*shared, texture, key));
        finish(ok);
      },
      priority);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const {
  return _sheets.count(fullImagePath(plist)) != 0;
}

// Reads each frame by the sheet's format, checks it against the texture and stores it under its
// name. Format 0 has separate numbers, 1 and 2 have brace strings, and 3 has brace strings under
// other keys plus aliases. Frames that fail are skipped, so a sheet can load in part.
bool SpriteFrameCache::addFrames(const PlistValue& sheet, Texture2D* texture,
                                 const std::string& source) {
  const PlistValue& frames = sheet["frames"];
  int format = sheet["metadata"]["format"].asInt(-1);
  // A missing or negative format is read as 0.
  if (format < 0) format = 0;
  if (format > 3) {
    logError("ERROR: SpriteFrameCache: %s has sheet format %d, not 0-3", source.c_str(), format);
    return false;
  }
  // This creates the sheet's entry at once, which marks it as loaded; the end of the function
  // takes it back if no frame made it in.
  auto& names = _sheets[source];
  const float texW = float(texture->getPixelsWide()), texH = float(texture->getPixelsHigh());
  int added = 0;
  for (const auto& [name, f] : frames.dict) {
    if (f.type != PlistValue::Type::Dict) continue;
    Rect rect;
    Vec2 offset;
    Size original;
    bool rotated = false;
    bool ok = true;
    float v[4];
    if (format == 0) {
      rect =
          Rect(f["x"].asNumber(), f["y"].asNumber(), f["width"].asNumber(), f["height"].asNumber());
      offset = Vec2(f["offsetX"].asNumber(), f["offsetY"].asNumber());
      original =
          Size(std::abs(f["originalWidth"].asNumber()), std::abs(f["originalHeight"].asNumber()));
    } else if (format == 1 || format == 2) {
      ok = parsePlistNumbers(f["frame"].asString(), v, 4);
      rect = Rect(v[0], v[1], v[2], v[3]);
      // Offset and size are optional: text that does not parse leaves the defaults. The rectangle
      // was copied out first because v is reused here.
      if (ok && parsePlistNumbers(f["offset"].asString(), v, 2)) offset = Vec2(v[0], v[1]);
      if (ok && parsePlistNumbers(f["sourceSize"].asString(), v, 2)) original = Size(v[0], v[1]);
      // The rotated flag is honoured from format 2 on; a format 1 sheet that carries one is read
      // as unrotated.
      rotated = format == 2 && f["rotated"].asBool();
    } else {
      ok = parsePlistNumbers(f["textureRect"].asString(), v, 4);
      rect = Rect(v[0], v[1], v[2], v[3]);
      if (ok && parsePlistNumbers(f["spriteOffset"].asString(), v, 2)) offset = Vec2(v[0], v[1]);
      if (ok && parsePlistNumbers(f["spriteSourceSize"].asString(), v, 2))
        original = Size(v[0], v[1]);
      rotated = f["textureRotated"].asBool();
      // Aliases point to the frame's name, not to the frame, so a frame later replaced under that
      // name is found through them too.
      for (const auto& alias : f["aliases"].array)
        if (!alias.asString().empty()) _aliases[alias.asString()] = name;
    }
    // A rotated frame swaps its sides in the texture. A 40x100 frame at x 200 reaches x 300 when
    // rotated, so a 256 pixel wide texture refuses it, though unrotated it would end at 240.
    const float usedW = rotated ? rect.size.height : rect.size.width;
    const float usedH = rotated ? rect.size.width : rect.size.height;
    if (!ok || rect.size.width < 0 || rect.size.height < 0 || rect.origin.x < 0 ||
        rect.origin.y < 0 || rect.origin.x + usedW > texW || rect.origin.y + usedH > texH) {
      logError("ERROR: SpriteFrameCache: frame '%s' of %s lies outside its %gx%g texture",
               name.c_str(), source.c_str(), texW, texH);
      continue;
    }
    // Without a usable untrimmed size the frame counts as untrimmed.
    if (original.width <= 0 || original.height <= 0) original = rect.size;
    auto* frame = new SpriteFrame();
    frame->initWithTexture(texture, rect, rotated, offset, original);
    addSpriteFrame(frame, name);
    // Gives back the reference from new, leaving the one addSpriteFrame took. Without this the
    // count would not fall to 1 and removeUnusedSpriteFrames would pass the frame over.
    frame->release();
    names.insert(name);
    ++added;
  }
  // Every frame was refused. The entry goes, unless an earlier load left names in it, so a later
  // attempt is not mistaken for a loaded sheet. A sheet whose frames dict is empty still succeeds.
  if (added == 0 && !frames.dict.empty()) {
    if (names.empty()) _sheets.erase(source);
    return false;
  }
  return true;
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& name) {
  if (!frame || name.empty()) return;
  auto it = _frames.find(name);
  if (it != _frames.end()) {
    if (it->second == frame) return;
    // The new frame is retained before the old one is released. Holders of the old frame keep it;
    // only lookups by name change.
    frame->retain();
    it->second->release();
    it->second = frame;
    return;
  }
  frame->retain();
  _frames.emplace(name, frame);
}

// A real frame name wins over an alias of the same spelling, and an alias is followed one step.
// The result is not retained for the caller.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name) const {
  auto it = _frames.find(name);
  if (it == _frames.end()) {
    auto alias = _aliases.find(name);
    if (alias != _aliases.end()) it = _frames.find(alias->second);
  }
  return it == _frames.end() ? nullptr : it->second;
}

void SpriteFrameCache::forgetName(const std::string& name) {
  auto it = _frames.find(name);
  if (it == _frames.end()) return;
  // The frame leaves the table before its release, so the table does not hold a pointer to a freed
  // frame.
  SpriteFrame* frame = it->second;
  _frames.erase(it);
  for (auto a = _aliases.begin(); a != _aliases.end();)
    a = a->second == name ? _aliases.erase(a) : std::next(a);
  frame->release();
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name) {
  auto alias = _aliases.find(name);
  forgetName(alias != _aliases.end() ? alias->second : name);
  for (auto& [sheet, names] : _sheets) names.erase(name);
}

void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist) {
  auto it = _sheets.find(fullImagePath(plist));
  if (it == _sheets.end()) return;
  // The set is moved out because erasing the entry would destroy it. With the entry gone, the
  // sheet counts as not loaded and can be read again.
  std::set<std::string> names = std::move(it->second);
  _sheets.erase(it);
  for (const auto& name : names) forgetName(name);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture) {
  // Names are gathered first because removing a frame erases from the map being walked.
  std::vector<std::string> doomed;
  for (auto& [name, frame] : _frames)
    if (frame->getTexture() == texture) doomed.push_back(name);
  for (const auto& name : doomed) removeSpriteFrameByName(name);
}

void SpriteFrameCache::removeUnusedSpriteFrames() {
  std::vector<std::string> doomed;
  for (auto& [name, frame] : _frames)
    if (frame->getReferenceCount() == 1) doomed.push_back(name);
  for (const auto& name : doomed) removeSpriteFrameByName(name);
  // Sheets with no names left are forgotten, so adding them again reads the file instead of
  // reporting them as loaded.
  for (auto it = _sheets.begin(); it != _sheets.end();)
    it = it->second.empty() ? _sheets.erase(it) : std::next(it);
}

void SpriteFrameCache::removeSpriteFrames() {
  // The frames are released from a local table after the members are emptied, so code run by a
  // release sees an empty cache.
  auto frames = std::move(_frames);
  _frames.clear();
  _aliases.clear();
  _sheets.clear();
  for (auto& [name, frame] : frames) frame->release();
}

void SpriteFrameCache::reset() {
  // Makes asynchronous loads started earlier stale; see addSpriteFramesWithFileAsync.
  ++_generation;
  removeSpriteFrames();
}

}  // namespace engine
