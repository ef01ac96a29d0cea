// TextureCache: textures by file, loaded once and shared.
//
// Keys are full paths (FileUtils::fullPathForFilename), so "a.png" and its
// full path name the same texture; user textures are kept under the key
// they were registered with. The cache holds one reference to each texture;
// a texture nobody else holds (reference count 1) is "unused".
//
// Asynchronous loads read and decode on one loader thread (reads go through
// FileUtils, so packs apply there too), then the GL upload, the insertion and
// the callbacks run on the frame-loop thread through the scheduler's queue of
// frame-thread functions. Requests of a higher priority are decoded first;
// requests of one file share one decode. reset() (restart, tests) drops
// every texture and every pending callback; a decode still in flight then
// completes into nothing.
//
// Threads: every method except the loader's own work is for the frame-loop
// thread. The texture table is guarded by a lock so purges and lookups
// stay consistent with completions.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/textures/Texture2D.h"

namespace engine {

class Image;

class TextureCache : public Ref {
 public:
  using Callback = std::function<void(Texture2D*)>;

  static TextureCache* getInstance();
  // Drops every texture, stops the loader thread and deletes the cache.
  static void destroyInstance();

  // The texture of the file, loaded now when not cached yet; null and a log
  // line when the file is missing or no picture. The cache keeps the
  // reference: retain the result to keep it beyond a purge.
  Texture2D* addImage(const std::string& path);
  Texture2D* addImage(const std::string& path, Texture2D::PixelFormat format);
  // Registers an image decoded elsewhere under key (an existing key returns its texture).
  Texture2D* addImage(const Image& image, const std::string& key);
  // Queues the load and returns at once. The callback runs on the frame-loop
  // thread with the texture, or with null when the file could not be loaded.
  // An already cached file still calls back on the next frame, never from
  // inside this call. The pixel format in force now is the one used.
  // A request of priority above 0 goes before the first queued request of a
  // lower priority (behind those of equal or higher priority); one of
  // priority 0 or less joins the end. Without a priority the default
  // asynchronous priority in force is used.
  void addImageAsync(const std::string& path, Callback callback);
  void addImageAsync(const std::string& path, Callback callback, int priority);
  // The priority of requests made without one (0 unless set).
  int getDefaultAsyncPriority() const { return _defaultAsyncPriority; }
  void setDefaultAsyncPriority(int priority) { _defaultAsyncPriority = priority; }
  // Forgets the callbacks of pending loads of path / of all pending loads
  // (the decode itself still fills the cache).
  void unbindImageAsync(const std::string& path);
  void unbindAllImageAsync();

  // Registers a texture built elsewhere under key; the key's previous texture
  // is released. Null texture or empty key: refused (null).
  Texture2D* addUserTexture(Texture2D* texture, const std::string& key);

  Texture2D* getTextureForKey(const std::string& key) const;
  // The key a cached texture is stored under ("" when not cached).
  std::string getKeyForTexture(const Texture2D* texture) const;
  void removeTexture(Texture2D* texture);
  void removeTextureForKey(const std::string& key);
  // Reads the key's file again into the same texture (holders see the new
  // pixels); false when the key is unknown or the file cannot be decoded.
  // This is what scripts' InvalidTextureForKey does.
  bool reloadTexture(const std::string& key);
  // Releases every texture only the cache holds.
  void removeUnusedTextures();
  // Releases every texture only the cache holds whose type bit (1 << type) is in bits.
  void removeTexturesByType(uint32_t bits);
  void removeAllTextures();
  // removeAllTextures plus every pending asynchronous callback. Waits for a
  // file the loader is reading to be done, so the file utilities (and the
  // packs behind them) can be torn down right after.
  void reset();

  size_t getTextureCount() const;
  size_t getPendingAsyncCount() const;
  // "key" rc=N id=N WxH type=T lines and a total, for logs.
  std::string getCachedTextureInfo() const;

  // How completions reach the frame-loop thread. The default posts to the
  // director's scheduler queue; tests may install their own.
  using FramePoster = std::function<void(std::function<void()>)>;
  void setFramePoster(FramePoster poster);

  ~TextureCache() override;

 private:
  TextureCache();
  struct Request;
  struct Pending;
  std::string keyFor(const std::string& path) const;
  Texture2D* insertDecoded(const std::string& key, const Image& image,
                           Texture2D::PixelFormat format);
  void loaderMain();
  void post(std::function<void()> fn);
  void complete(const std::string& key, uint64_t generation, std::shared_ptr<Image> image);

  mutable std::recursive_mutex _lock;  // the texture table
  std::map<std::string, Texture2D*> _textures;

  // Loader thread state, under _queueLock.
  mutable std::mutex _queueLock;
  std::condition_variable _queueCv;
  std::deque<std::shared_ptr<Request>> _queue;
  std::condition_variable _idleCv;
  bool _stop = false;
  bool _busy = false;  // the loader is reading or decoding a file
  std::thread _loader;

  // Frame-thread side of pending loads, by key.
  std::map<std::string, std::shared_ptr<Pending>> _pending;
  uint64_t _generation = 1;
  int _defaultAsyncPriority = 0;
  FramePoster _poster;
  std::shared_ptr<bool> _alive;
};

// Sets the cache's default asynchronous priority for the scope and puts the
// previous one back when the scope ends (map tiles load at 10 this way).
class CAutoSetAsyncPriority {
 public:
  explicit CAutoSetAsyncPriority(int priority)
      : _cache(TextureCache::getInstance()), _saved(_cache->getDefaultAsyncPriority()) {
    _cache->setDefaultAsyncPriority(priority);
  }
  ~CAutoSetAsyncPriority() { _cache->setDefaultAsyncPriority(_saved); }
  CAutoSetAsyncPriority(const CAutoSetAsyncPriority&) = delete;
  CAutoSetAsyncPriority& operator=(const CAutoSetAsyncPriority&) = delete;

 private:
  TextureCache* _cache;
  int _saved;
};

}  // namespace engine
