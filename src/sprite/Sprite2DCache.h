// The process-wide cache of parsed animation configurations, keyed by the
// name exactly as callers pass it. Each file is parsed once and kept until
// clear() or purgeSprite2DCache(); sprites build their own frames from it.
// Scripts preload a configuration with its sheet and get called back once
// the sheet is in the sprite-frame cache.
//
// An engine reset (restart) drops the frame-loop queue, and with it the
// completions of sheet loads in flight: the pending callbacks go with them,
// or a later load of the same sheet would serve a stale request first.
//
// Threads: frame-loop thread only; the cache takes no locks. Only the sheet's
// texture loads in the background, and its completion comes back on the
// frame-loop thread.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "engine/core/Ref.h"
#include "src/sprite/Sprite2DConfig.h"

namespace rpgcore {

class Sprite2DCache : public engine::Ref {
 public:
  // Called once with the caller's value when a preload is done (or failed).
  // An empty function means no callback. The script side wraps its stored
  // script target (weak method reference or function) in one of these.
  using AsyncCallback = std::function<void(int value)>;

  // The single cache, created on first use.
  static Sprite2DCache* getInstance();
  // Releases the single cache (its destruction frees every configuration and
  // pending callback) and forgets it; the next getInstance() makes a fresh one.
  static void purgeSprite2DCache();

  // The cached configuration of that exact name, or null.
  tagSprite2DConfig* findSprite2DConfig(const std::string& name) const;
  // Reads and parses a configuration without touching the cache; null + log
  // line when the file is missing, empty, not XML, has no "Animations" root
  // or no usable sheet.
  std::unique_ptr<tagSprite2DConfig> loadConfigData(const std::string& name) const;
  // Cached entry, else loads and caches it; null + log line on failure. The
  // sheet itself is not loaded here.
  tagSprite2DConfig* addSprite2DConfig(const std::string& name);
  // Synchronous preload: the configuration (cached as addSprite2DConfig
  // does) and its sheet, loaded now into the sprite-frame cache. False + log
  // line when either fails; a configuration that loaded stays cached.
  bool preloadSprite2DConfig(const std::string& name);
  // Preload for scripts: parses now, loads the sheet asynchronously, then
  // calls callback(value) on the frame-loop thread. A cached name or a
  // failed load calls back at once.
  void addSprite2DConfigAsync(const std::string& name, AsyncCallback callback, int value);
  // Frees every configuration and forgets pending callbacks (they are never
  // called; their sheet loads still finish in the engine).
  void clear();

  size_t getConfigCount() const { return configs_.size(); }
  size_t getPendingCount() const { return pending_.size(); }

  ~Sprite2DCache() override;

 private:
  Sprite2DCache() = default;
  struct Pending {
    std::string sheetPath;
    AsyncCallback callback;
  };
  // Sheet load finished: serves the oldest pending entry of that sheet.
  void onSheetLoaded(int value, const std::string& sheetPath);
  static void executeAsyncCallback(const AsyncCallback& callback, int value);

  std::unordered_map<std::string, std::unique_ptr<tagSprite2DConfig>> configs_;
  std::list<Pending> pending_;
};

}  // namespace rpgcore
