// The tiles manager (see MapTilesManager.h).
#include "src/map/MapTilesManager.h"

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/textures/TextureCache.h"
#include "src/map/MapClock.h"
#include "src/map/MapTerrain.h"
#include "src/map/MyMap.h"

namespace rpgcore {
namespace {

MapTilesManager* g_manager = nullptr;

// Returns the whole string when there is no slash.
std::string fileNamePart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

MapTilesManager* MapTilesManager::sharedManager() {
  if (!g_manager) g_manager = new MapTilesManager();
  return g_manager;
}

bool MapTilesManager::hasInstance() { return g_manager != nullptr; }

void MapTilesManager::destroyInstance() {
  MapTilesManager* m = g_manager;
  // Cleared before the teardown, so hasInstance() is already false while destroy() runs.
  g_manager = nullptr;
  if (m) {
    m->destroy();
    m->release();
  }
}

// The token tells pending load callbacks whether the manager still exists; they hold it only
// weakly.
MapTilesManager::MapTilesManager() : alive_(std::make_shared<bool>(true)) {}

MapTilesManager::~MapTilesManager() {
  // Expires the token first, so a callback arriving later returns before it touches the manager.
  // Calling destroy() again after destroyInstance() finds nothing left to do.
  alive_.reset();
  destroy();
  if (g_manager == this) g_manager = nullptr;
}

void MapTilesManager::setGameMap(MyMap* map) {
  if (map != map_) {
    // Another map's waiting loads are not this one's.
    waiting_.clear();
    inFlight_.clear();
  }
  map_ = map;
  // Cleared even when the same map is set again, so its failing tiles get a full number of tries.
  tries_.clear();
}

void MapTilesManager::forgetMap(MyMap* map) {
  // Only the current map is detached; a map that has already been replaced cannot clear its
  // successor.
  if (map_ == map) setGameMap(nullptr);
}

void MapTilesManager::request(const std::string& name, LayerId id, bool initial) {
  ++requests_;
  std::weak_ptr<bool> alive = alive_;
  engine::CAutoSetAsyncPriority priority(kTileAsyncPriority);
  engine::TextureCache::getInstance()->addImageAsync(
      mapSettings().mapTilePath + name, [this, alive, id, initial](engine::Texture2D* texture) {
        if (alive.expired()) return;
        if (initial) {
          onLayerLoaded(texture, id);
          return;
        }
        // The slot is freed before sendWaiting(), so the next waiting tile can take it at once.
        // Erasing an id that never held a slot is harmless.
        inFlight_.erase(id);
        onLayerLoadedAsync(texture, id);
        sendWaiting();
      });
}

void MapTilesManager::requestScrolling(const std::string& name, LayerId id) {
  if (engine::TextureCache::getInstance()->getTextureForKey(mapSettings().mapTilePath + name)) {
    request(name, id, false);  // no texture to make: it needs no turn
    return;
  }
  waiting_.emplace_back(name, id);
  sendWaiting();
}

void MapTilesManager::sendWaiting() {
  // Loads that never came back give their place up.
  const uint32_t now = mapMilliseconds();
  // A load that timed out loses only its slot; if its callback still comes, the texture is handled
  // as usual.
  for (auto it = inFlight_.begin(); it != inFlight_.end();)
    it = now - it->second > kTileUploadTimeoutMs ? inFlight_.erase(it) : std::next(it);
  // Only loads that need a new texture occupy a slot, so stored and cached tiles can pass through
  // here without counting towards the limit.
  while (!waiting_.empty() && inFlight_.size() < kTileUploadsInFlight) {
    auto [name, id] = std::move(waiting_.front());
    waiting_.pop_front();
    int mapId, index;
    MyMap::_parseId(id, mapId, index);
    // The id carries its map's id, so an entry for another map finds no terrain and is dropped.
    MapTerrain* terrain = map_ && mapId == map_->mapId() ? map_->terrainNode() : nullptr;
    if (!terrain || !terrain->stillWanted(index)) continue;
    // The texture may have been stored while this entry waited, for example by loadLayerSync().
    if (engine::Texture2D* stored = getLayer(name)) {
      onLayerLoadedAsync(stored, id);
    } else if (engine::TextureCache::getInstance()->getTextureForKey(mapSettings().mapTilePath +
                                                                     name)) {
      request(name, id, false);
    } else {
      // Recorded before the request, so the callback finds the entry to erase however soon it
      // runs.
      inFlight_[id] = now;
      request(name, id, false);
    }
  }
}

void MapTilesManager::store(const std::string& name, engine::Texture2D* texture) {
  auto [it, inserted] = layers_.try_emplace(name, texture);
  // Retained only on insertion: a second load of the same name adds no reference and keeps the
  // first texture, which matches the single release in purgeLayer().
  if (inserted) texture->retain();
}

void MapTilesManager::loadLayer(const std::string& name, LayerId id) { request(name, id, true); }

void MapTilesManager::onLayerLoaded(engine::Texture2D* texture, LayerId id) {
  if (!texture) {
    engine::log("OnLayerLoaded texture is null(%lld)", static_cast<long long>(id));
    if (!map_) return;
    const std::string name = map_->getLayerNameById(id);
    if (name.empty()) return;
    // A tile that keeps failing (a missing or broken picture) is asked for a
    // bounded number of times; then the load ends and the scene hears so.
    if (++tries_[id] < kMaxTileTries) {
      // With a limit of N, null results 1 to N-1 ask again and the Nth gives up, so there are at
      // most N loads including the first.
      request(name, id, true);
    } else {
      // Forgotten so that a later load of this tile starts counting afresh.
      tries_.erase(id);
      map_->onLayerFailed(id);
    }
    return;
  }
  texture->setAntiAliasTexParameters();
  if (!map_) return;
  const std::string name = map_->getLayerNameById(id);
  if (name.empty()) {
    engine::log("onLayerLoaded name is empty(%lld)", static_cast<long long>(id));
    return;
  }
  tries_.erase(id);
  // Stored before the map is told, so the map can already get the texture through getLayer().
  store(name, texture);
  map_->onLayerLoading(this, id, 1.0f);
}

void MapTilesManager::loadLayerAsync(const std::string& name, LayerId id) {
  auto it = layers_.find(name);
  if (it != layers_.end()) {
    if (it->second) {
      // A stored texture is placed within this call, without queue or callback.
      onLayerLoadedAsync(it->second, id);
      return;
    }
    layers_.erase(it);
  }
  requestScrolling(name, id);
}

void MapTilesManager::onLayerLoadedAsync(engine::Texture2D* texture, LayerId id) {
  if (!texture) {
    engine::log("OnLayerLoaded async texture is null(%lld)", static_cast<long long>(id));
    return;
  }
  texture->setAntiAliasTexParameters();
  const std::string name = map_ ? map_->getLayerNameById(id) : std::string();
  if (name.empty()) {
    engine::log("onLayerLoadedAsync name is empty(%lld)", static_cast<long long>(id));
    return;
  }
  store(name, texture);
  // The name is empty without a map, so map_ is set here. addTile() fetches the texture through
  // getLayer(), which is why store() comes first.
  if (MapTerrain* terrain = map_->terrainNode()) terrain->addTile(name);
}

// Blocks until the picture is loaded and does not notify the map. The returned pointer is
// borrowed: the manager holds its reference until purgeLayer().
engine::Texture2D* MapTilesManager::loadLayerSync(const std::string& name) {
  if (engine::Texture2D* t = getLayer(name)) return t;
  engine::log("sync load tile: %s", fileNamePart(name).c_str());
  engine::Texture2D* t =
      engine::TextureCache::getInstance()->addImage(mapSettings().mapTilePath + name);
  if (!t) return nullptr;
  store(name, t);
  return t;
}

engine::Texture2D* MapTilesManager::getLayer(const std::string& name) const {
  auto it = layers_.find(name);
  return it == layers_.end() ? nullptr : it->second;
}

void MapTilesManager::purgeLayer(const std::string& name, bool removeTexture) {
  auto it = layers_.find(name);
  if (it == layers_.end()) return;
  engine::Texture2D* t = it->second;
  // purgeLayers() passes a reference to this entry's own key, so name must not be used after the
  // erase.
  layers_.erase(it);
  if (!t) return;
  // Ours and the cache's only: once ours goes, nobody draws it any more.
  const bool cacheOnly = t->getReferenceCount() == 2;
  // The count is taken before this release. A sprite still using the texture makes it 3 instead of
  // 2, so callers drop their sprite first if the texture is to leave the cache.
  t->release();
  if (removeTexture && cacheOnly && engine::Director::peekInstance())
    engine::TextureCache::getInstance()->removeTexture(t);
}

void MapTilesManager::purgeLayers(bool removeTexture) {
  while (!layers_.empty()) purgeLayer(layers_.begin()->first, removeTexture);
}

// Detaching the map also empties the queue and the slots. Textures stay in the cache, which keeps
// its own references.
void MapTilesManager::destroy() {
  setGameMap(nullptr);
  purgeLayers(false);
}

}  // namespace rpgcore
