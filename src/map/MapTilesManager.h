// The tiles manager: loads tile textures for the map that is loading or
// showing, asynchronously at priority 10 (ahead of ordinary requests), keeps
// them by layer name and hands completions back to the map.
//
// Two ways in: the initial load (loadLayer: completions are counted by the
// map for its progress; a failed tile is asked for again, kMaxTileTries
// tries in all, then the map hears that it failed) and the scrolling load
// (loadLayerAsync: the terrain places the tile; a failure is only logged).
// Scrolling loads that make a new texture go out kTileUploadsInFlight at a
// time, the others wait here in their order (and are let go when the view
// left them before their turn): making a texture from its decoded picture
// is the frame loop's work, and a new row of tiles arriving in one frame
// would cost that frame several of them. Tiles the texture cache still
// holds go out at once.
// A completion for a map that is gone, or for another map's id, finds no
// name and is dropped: the manager forgets a map as it unloads or goes, so
// it never points at a map that was left or failed to load.
//
// Memory: each stored texture is retained once by the manager; purgeLayer
// gives that back and, when asked, removes a texture only the texture cache
// still holds. One process-wide instance (sharedManager), ended by
// destroyInstance (restart, tests).
// NOTE: main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"
#include "src/map/MapTypes.h"

namespace engine {
class Texture2D;
}

namespace rpgcore {

class MyMap;

inline constexpr int kTileAsyncPriority = 10;
inline constexpr int kMaxTileTries = 3;
inline constexpr size_t kTileUploadsInFlight = 1;
// A scrolling load not answered by then no longer holds its place (a script
// may have unbound the cache's callbacks).
inline constexpr uint32_t kTileUploadTimeoutMs = 2000;

class MapTilesManager : public engine::Ref {
 public:
  static MapTilesManager* sharedManager();
  static bool hasInstance();
  // Purges every layer (textures kept in the cache) and ends the instance.
  static void destroyInstance();

  void setGameMap(MyMap* map);
  MyMap* gameMap() const { return map_; }
  // Forgets `map` when it is the current one (a map that unloads or goes).
  void forgetMap(MyMap* map);

  // Initial load: the texture of tile path + name, completion to onLayerLoaded.
  void loadLayer(const std::string& name, LayerId id);
  void onLayerLoaded(engine::Texture2D* texture, LayerId id);
  // Scrolling load: a stored texture is handed on at once.
  void loadLayerAsync(const std::string& name, LayerId id);
  void onLayerLoadedAsync(engine::Texture2D* texture, LayerId id);
  // The stored texture, or one loaded now (logged: it stalls the frame).
  engine::Texture2D* loadLayerSync(const std::string& name);
  engine::Texture2D* getLayer(const std::string& name) const;
  // Gives back the stored texture; with removeTexture, one only the texture
  // cache still holds leaves it too.
  void purgeLayer(const std::string& name, bool removeTexture);
  void purgeLayers(bool removeTexture);
  // Forgets the map and purges every layer, textures kept.
  void destroy();

  size_t layerCount() const { return layers_.size(); }
  // Scrolling loads waiting for their turn, and those out.
  size_t waitingCount() const { return waiting_.size(); }
  size_t inFlightCount() const { return inFlight_.size(); }
  // Requests sent to the texture cache (tests and the benchmark).
  uint64_t requestCount() const { return requests_; }

  ~MapTilesManager() override;

 private:
  MapTilesManager();
  void request(const std::string& name, LayerId id, bool initial);
  void store(const std::string& name, engine::Texture2D* texture);
  // A scrolling load of a tile that has no stored texture.
  void requestScrolling(const std::string& name, LayerId id);
  // Sends the waiting scrolling loads whose turn it is.
  void sendWaiting();

  MyMap* map_ = nullptr;
  std::unordered_map<std::string, engine::Texture2D*> layers_;  // retained
  std::map<LayerId, int> tries_;                                // initial loads that failed, by id
  std::deque<std::pair<std::string, LayerId>> waiting_;
  std::map<LayerId, uint32_t> inFlight_;  // scrolling loads out, by id: when they went
  uint64_t requests_ = 0;
  // Completions check it: a manager that is gone hears nothing.
  std::shared_ptr<bool> alive_;
};

}  // namespace rpgcore
