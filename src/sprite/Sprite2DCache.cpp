// Animation configuration cache: loading, sheet path resolution, preloads.
#include "src/sprite/Sprite2DCache.h"

#include <vector>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "src/sprite/SpriteEngine.h"

namespace rpgcore {

namespace {
// Null before first use and after a purge, so the reset hook and the load completions test it
// before use.
Sprite2DCache* s_instance = nullptr;
}  // namespace

Sprite2DCache* Sprite2DCache::getInstance() {
  if (!s_instance) {
    s_instance = new Sprite2DCache();
    // One hook per cache made (the cache is made once per process unless
    // purged); the hook serves whichever cache exists at the reset.
    engine::Director::getInstance()->addResetHook([] {
      if (s_instance) s_instance->pending_.clear();
    });
  }
  return s_instance;
}

void Sprite2DCache::purgeSprite2DCache() {
  Sprite2DCache* cache = s_instance;
  // Forgotten before the release, so code run by the destruction of a stored callback cannot reach
  // the dying cache through getInstance().
  s_instance = nullptr;
  if (cache) cache->release();
}

Sprite2DCache::~Sprite2DCache() = default;

// The map keeps ownership. The pointer survives later insertions, because a rehash does not move
// the configurations themselves, but it dies with clear() or the cache.
tagSprite2DConfig* Sprite2DCache::findSprite2DConfig(const std::string& name) const {
  auto it = configs_.find(name);
  return it == configs_.end() ? nullptr : it->second.get();
}

std::unique_ptr<tagSprite2DConfig> Sprite2DCache::loadConfigData(const std::string& name) const {
  const std::string fullPath = spriteFullPath(name);
  std::vector<unsigned char> bytes;
  // A name that does not resolve has no full path to log, so the name as passed stands in.
  const std::string shown = fullPath.empty() ? name : fullPath;
  if (fullPath.empty() || !spriteReadFile(fullPath, bytes) || bytes.empty()) {
    engine::log("Sprite2DCache: addSprite2DConfig (%s) is load error", shown.c_str());
    return nullptr;
  }
  Sprite2DConfigDocument doc;
  switch (parseSprite2DConfig(reinterpret_cast<const char*>(bytes.data()), bytes.size(), doc)) {
    case Sprite2DParseStatus::Ok:
      break;
    case Sprite2DParseStatus::NotXml:
      engine::log("Sprite2DCache: addSprite2DConfig (%s) is load error", shown.c_str());
      return nullptr;
    case Sprite2DParseStatus::NoAnimations:
      engine::log("Sprite2DCache: addSprite2DConfig (%s) hasnot (Animations)", shown.c_str());
      return nullptr;
  }

  // The sheet: the "Plist" path as written when it resolves; else the
  // configuration's own name with ".plist", when that file exists beside it.
  std::string sheet;
  if (doc.hasPlist && !spriteFullPath(doc.plistPath).empty()) {
    sheet = doc.plistPath;
  } else {
    // The test needs the resolved path, while the stored sheet path is built from the caller's
    // name. For "role/hero.xml" it looks beside the resolved file and then keeps
    // "role/hero.plist".
    if (!spriteFileExists(replaceExtensionWithPlist(fullPath))) {
      engine::log("ERROR: Sprite2DCache plist not exist");
      return nullptr;
    }
    sheet = replaceExtensionWithPlist(name);
  }
  doc.config->sheetPath = sheet;
  return std::move(doc.config);
}

tagSprite2DConfig* Sprite2DCache::addSprite2DConfig(const std::string& name) {
  if (tagSprite2DConfig* found = findSprite2DConfig(name)) return found;
  std::unique_ptr<tagSprite2DConfig> config = loadConfigData(name);
  if (!config) {
    engine::log("ERROR: Sprite2DCache load failed 1");
    return nullptr;
  }
  // Taken before the move, which leaves config null.
  tagSprite2DConfig* raw = config.get();
  configs_.emplace(name, std::move(config));
  return raw;
}

bool Sprite2DCache::preloadSprite2DConfig(const std::string& name) {
  tagSprite2DConfig* config = addSprite2DConfig(name);
  if (!config) return false;
  // Asked for on every call, also for a cached configuration, so a sheet that failed earlier gets
  // another try without parsing again.
  if (!spriteLoadSheet(config->sheetPath)) {
    engine::log("ERROR: Sprite2DCache sheet (%s) of (%s) failed to load", config->sheetPath.c_str(),
                name.c_str());
    return false;
  }
  return true;
}

void Sprite2DCache::addSprite2DConfigAsync(const std::string& name, AsyncCallback callback,
                                           int value) {
  // The configuration is cached before its sheet arrives, so a second request for the name is
  // answered here even while the first load is still running.
  if (findSprite2DConfig(name)) {
    executeAsyncCallback(callback, value);
    return;
  }
  std::unique_ptr<tagSprite2DConfig> config = loadConfigData(name);
  if (!config) {
    engine::log("ERROR: Sprite2DCache load failed 2");
    executeAsyncCallback(callback, value);
    return;
  }
  // Copied while config still owns the data; the pending entry and the completion both need the
  // path.
  const std::string sheet = config->sheetPath;
  configs_.emplace(name, std::move(config));
  // Queued before the load starts, so a completion finds its entry however soon it comes.
  pending_.push_back({sheet, std::move(callback)});
  // The completion finds whichever cache exists then: after a purge or a
  // clear there is nothing left to serve.
  spriteLoadSheetAsync(sheet, [value, sheet](bool) {
    if (s_instance) s_instance->onSheetLoaded(value, sheet);
  });
}

void Sprite2DCache::onSheetLoaded(int value, const std::string& sheetPath) {
  for (auto it = pending_.begin(); it != pending_.end(); ++it) {
    // Entries are appended, so the first match is the oldest. The callback comes from the entry
    // and the value from the completion; they belong together as long as completions for one sheet
    // arrive in request order.
    if (it->sheetPath != sheetPath) continue;
    // Moved out and erased before the call, since the callback may request another preload or
    // clear the cache and so change the list. Returning right after keeps the erased iterator
    // unused.
    AsyncCallback callback = std::move(it->callback);
    pending_.erase(it);
    executeAsyncCallback(callback, value);
    return;
  }
}

void Sprite2DCache::executeAsyncCallback(const AsyncCallback& callback, int value) {
  // Calling an empty std::function would throw.
  if (callback) callback(value);
}

// Pointers handed out by the find and add methods are invalid afterwards.
void Sprite2DCache::clear() {
  configs_.clear();
  pending_.clear();
}

}  // namespace rpgcore
