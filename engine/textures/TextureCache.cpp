// Texture cache and its loader thread (see TextureCache.h).
#include "engine/textures/TextureCache.h"

#include <algorithm>
#include <cstdio>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/image/Image.h"
#include "engine/image/ImageFiles.h"
#include "engine/textures/VolatileTextures.h"

namespace engine {

namespace {
// Keeps one texture per resolved file path and loads files either at once or through a background
// thread. An asynchronous request registers its callback in _pending and joins _queue; loaderMain
// decodes the file off the frame loop, and its poster brings the image back to complete, which
// uploads it and runs the callbacks. _lock guards _textures, _queueLock guards the queue with
// _stop and _busy, while _pending and _generation belong to the frame-loop thread and have no
// lock. The map owns one reference per entry, and lookups return borrowed pointers.
TextureCache* g_instance = nullptr;

// Keeps a scheduler alive while a completion is on its way to it. Created
// and destroyed on the frame-loop thread only: the loader moves its copy into
// the queued function instead of dropping it.
struct SchedulerHold {
  explicit SchedulerHold(Scheduler* s) : scheduler(s) { scheduler->retain(); }
  ~SchedulerHold() { scheduler->release(); }
  // A copy would release the scheduler a second time for a single retain, so sharing goes through
  // a shared_ptr.
  SchedulerHold(const SchedulerHold&) = delete;
  SchedulerHold& operator=(const SchedulerHold&) = delete;
  Scheduler* scheduler;
};
}  // namespace

// One file to decode, handed from the frame loop to the loader. It carries no format or callbacks,
// because those are needed only in complete, back on the frame loop.
struct TextureCache::Request {
  std::string key;
  int priority = 0;
  uint64_t generation = 0;
  FramePoster poster;  // bound on the frame-loop thread when the request was made
};

// Everyone waiting for one file. The first request fixes the format; later ones only add their
// callback.
struct TextureCache::Pending {
  std::vector<Callback> callbacks;
  Texture2D::PixelFormat format = Texture2D::PixelFormat::RGBA8888;
};

TextureCache* TextureCache::getInstance() {
  if (!g_instance) g_instance = new TextureCache();
  return g_instance;
}

void TextureCache::destroyInstance() {
  TextureCache* cache = g_instance;
  // Cleared before the teardown, so a getInstance call made while textures are released does not
  // return the dying cache.
  g_instance = nullptr;
  if (cache) {
    cache->reset();
    delete cache;
  }
}

// _alive is a lifetime token: posted functions hold a weak_ptr to it and test for expiry before
// they touch the cache.
TextureCache::TextureCache() : _alive(std::make_shared<bool>(true)) {}

TextureCache::~TextureCache() {
  {
    std::lock_guard<std::mutex> lock(_queueLock);
    // Set under the lock so the loader cannot miss it between testing its wait condition and going
    // to sleep. The join then has to finish before any member is destroyed, and after it the queue
    // needs no lock.
    _stop = true;
  }
  _queueCv.notify_all();
  if (_loader.joinable()) _loader.join();
  _queue.clear();
  std::lock_guard<std::recursive_mutex> lock(_lock);
  for (auto& [key, tex] : _textures) tex->release();
  _textures.clear();
  if (g_instance == this) g_instance = nullptr;
}

std::string TextureCache::keyFor(const std::string& path) const { return fullImagePath(path); }

void TextureCache::setFramePoster(FramePoster poster) { _poster = std::move(poster); }

// Uploads before taking _lock. The reference from new passes to the map, so there is no extra
// retain; if the key is already taken, the new texture is dropped and the existing one returned,
// keeping pointers already handed out valid.
Texture2D* TextureCache::insertDecoded(const std::string& key, const Image& image,
                                       Texture2D::PixelFormat format) {
  auto* tex = new Texture2D();
  if (!tex->initWithImage(image, format)) {
    tex->release();
    return nullptr;
  }
  tex->setPath(key);
  std::lock_guard<std::recursive_mutex> lock(_lock);
  auto it = _textures.find(key);
  if (it != _textures.end()) {  // a synchronous load got there first
    tex->release();
    return it->second;
  }
  _textures.emplace(key, tex);
  return tex;
}

Texture2D* TextureCache::addImage(const std::string& path) {
  return addImage(path, Texture2D::getDefaultAlphaPixelFormat());
}

// The format counts only when the file is loaded here; a cached texture comes back in the format
// it already has.
Texture2D* TextureCache::addImage(const std::string& path, Texture2D::PixelFormat format) {
  if (path.empty()) {
    logError("ERROR: TextureCache: addImage with an empty name");
    return nullptr;
  }
  const std::string key = keyFor(path);
  if (Texture2D* tex = getTextureForKey(key)) {
    // Its context was lost and nobody recovered it yet: upload it again now.
    if (tex->getName() == 0) VolatileTextureMgr::recoverTexture(tex);
    return tex;
  }
  Image image;
  if (!image.initWithFile(key)) return nullptr;  // one line from the image, naming the file
  return insertDecoded(key, image, format);
}

Texture2D* TextureCache::addImage(const Image& image, const std::string& key) {
  if (key.empty()) return nullptr;
  if (Texture2D* tex = getTextureForKey(key)) return tex;
  return insertDecoded(key, image, Texture2D::getDefaultAlphaPixelFormat());
}

void TextureCache::post(std::function<void()> fn) {
  // Only used for requests made on the frame-loop thread (already cached files).
  if (_poster) {
    _poster(std::move(fn));
    return;
  }
  Director::getInstance()->getScheduler()->runOnFrameThread(std::move(fn));
}

void TextureCache::addImageAsync(const std::string& path, Callback callback) {
  addImageAsync(path, std::move(callback), _defaultAsyncPriority);
}

void TextureCache::addImageAsync(const std::string& path, Callback callback, int priority) {
  const std::string key = keyFor(path);
  std::weak_ptr<bool> alive = _alive;
  const uint64_t generation = _generation;

  FramePoster poster = _poster;
  if (!poster) {
    // shared_ptr because std::function needs a copyable callable and the hold is not one.
    auto hold = std::make_shared<SchedulerHold>(Director::getInstance()->getScheduler());
    poster = [hold](std::function<void()> fn) mutable {
      // Read before the call, since the move below empties hold. For the same reason this poster
      // works only once, which is why each request builds its own.
      Scheduler* scheduler = hold->scheduler;
      // The hold travels with the function and dies on the frame-loop thread.
      scheduler->runOnFrameThread([fn = std::move(fn), hold = std::move(hold)]() { fn(); });
    };
  }

  if (Texture2D* tex = path.empty() ? nullptr : getTextureForKey(key)) {
    // Keeps the texture alive until the posted function runs, even if the cache is purged in
    // between. The matching release happens whether or not the callback is still wanted.
    tex->retain();
    poster([this, alive, generation, tex, callback = std::move(callback)]() {
      if (!alive.expired() && generation == _generation && callback) callback(tex);
      tex->release();
    });
    return;
  }

  // operator[] adds an empty entry for a new key, so a null pointer here means that no load of
  // this file is under way. When one is, the priority passed now has no effect.
  auto& pending = _pending[key];
  if (pending) {  // one decode serves every request of the file
    if (callback) pending->callbacks.push_back(std::move(callback));
    return;
  }
  pending = std::make_shared<Pending>();
  if (callback) pending->callbacks.push_back(std::move(callback));
  pending->format = Texture2D::getDefaultAlphaPixelFormat();

  auto request = std::make_shared<Request>();
  request->key = key;
  request->priority = priority;
  request->generation = generation;
  request->poster = std::move(poster);
  {
    std::lock_guard<std::mutex> lock(_queueLock);
    // Raised requests overtake lower ones in their own order of arrival;
    // the rest queue up behind everything.
    auto pos = priority <= 0 ? _queue.end()
                             : std::find_if(_queue.begin(), _queue.end(),
                                            [&](const std::shared_ptr<Request>& r) {
                                              return r->priority < priority;
                                            });
    _queue.insert(pos, std::move(request));
    // The thread starts with the first request. It blocks on _queueLock until this block ends, and
    // by then the request is in the queue.
    if (!_loader.joinable()) _loader = std::thread([this] { loaderMain(); });
  }
  _queueCv.notify_one();
}

void TextureCache::loaderMain() {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::unique_lock<std::mutex> lock(_queueLock);
      _queueCv.wait(lock, [this] { return _stop || !_queue.empty(); });
      // Stopping wins over queued work: requests still waiting are not decoded.
      if (_stop) return;
      request = std::move(_queue.front());
      _queue.pop_front();
      // Set under the same lock as the pop, so reset sees the request either in the queue or as
      // busy, with no gap between.
      _busy = true;
    }
    // Decoding runs without the lock, so the frame loop can queue more files meanwhile. A failed
    // decode travels on as a null image so that the waiting callbacks still get an answer.
    auto image = std::make_shared<Image>();
    if (!image->initWithFile(request->key)) image.reset();
    {
      std::lock_guard<std::mutex> lock(_queueLock);
      _busy = false;
    }
    _idleCv.notify_all();
    std::weak_ptr<bool> alive = _alive;
    FramePoster poster = std::move(request->poster);
    std::string key = std::move(request->key);
    const uint64_t generation = request->generation;
    request.reset();
    poster([this, alive, key, generation, image]() {
      if (!alive.expired()) complete(key, generation, image);
    });
    // The poster (and the scheduler hold inside it) now lives only in the
    // queued function; dropping this copy changes no reference count.
  }
}

// Finishes a load on the frame loop. Example: a request stamped 0 that arrives after one reset
// finds _generation at 1 and is ignored.
void TextureCache::complete(const std::string& key, uint64_t generation,
                            std::shared_ptr<Image> image) {
  if (generation != _generation) return;  // reset since: nobody waits for it
  auto it = _pending.find(key);
  std::shared_ptr<Pending> pending;
  if (it != _pending.end()) {
    pending = it->second;
    // Erased before the callbacks run: a callback that requests or unbinds the same file then
    // cannot change the list being walked below.
    _pending.erase(it);
  }
  // A synchronous load may have cached the file during the decode; that texture is used and the
  // decoded image discarded. If there is neither, callbacks receive null.
  Texture2D* tex = getTextureForKey(key);
  if (!tex && image)
    tex = insertDecoded(key, *image,
                        pending ? pending->format : Texture2D::getDefaultAlphaPixelFormat());
  // A failure was logged where it happened (the decode names the file, the upload why).
  if (!pending) return;
  // Callbacks may purge the cache; keep the texture alive until all have run.
  if (tex) tex->retain();
  for (auto& cb : pending->callbacks) {
    // A callback may call reset, and the remaining ones are then skipped. It is a break rather
    // than a return so that the release below still runs.
    if (generation != _generation) break;
    if (cb) cb(tex);
  }
  if (tex) tex->release();
}

// Drops the callbacks only. The file is still decoded and cached, and a later request for it joins
// the load under way.
void TextureCache::unbindImageAsync(const std::string& path) {
  auto it = _pending.find(keyFor(path));
  if (it != _pending.end()) it->second->callbacks.clear();
}

void TextureCache::unbindAllImageAsync() {
  for (auto& [key, pending] : _pending) pending->callbacks.clear();
}

Texture2D* TextureCache::addUserTexture(Texture2D* texture, const std::string& key) {
  if (!texture || key.empty()) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(_lock);
  auto it = _textures.find(key);
  if (it != _textures.end()) {
    // Adding the same texture again under its key takes no second reference.
    if (it->second == texture) return texture;
    texture->retain();
    it->second->release();
    it->second = texture;
    return texture;
  }
  texture->retain();
  _textures.emplace(key, texture);
  return texture;
}

// Tries the key as given first, which finds user textures stored under free names, then the
// resolved path. The result is not retained.
Texture2D* TextureCache::getTextureForKey(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  auto it = _textures.find(key);
  if (it == _textures.end()) it = _textures.find(keyFor(key));
  return it == _textures.end() ? nullptr : it->second;
}

std::string TextureCache::getKeyForTexture(const Texture2D* texture) const {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  for (auto& [key, tex] : _textures)
    if (tex == texture) return key;
  return {};
}

void TextureCache::removeTexture(Texture2D* texture) {
  if (!texture) return;
  std::lock_guard<std::recursive_mutex> lock(_lock);
  // Goes on after a match, because addUserTexture can store one texture under several keys, each
  // with its own reference.
  for (auto it = _textures.begin(); it != _textures.end();) {
    if (it->second == texture) {
      Texture2D* tex = it->second;
      it = _textures.erase(it);
      tex->release();
    } else {
      ++it;
    }
  }
}

void TextureCache::removeTextureForKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  auto it = _textures.find(key);
  if (it == _textures.end()) it = _textures.find(keyFor(key));
  if (it == _textures.end()) return;
  Texture2D* tex = it->second;
  _textures.erase(it);
  tex->release();
}

bool TextureCache::reloadTexture(const std::string& key) {
  Texture2D* tex = getTextureForKey(key);
  if (!tex) return false;
  Image image;
  // Prefers the path stored in the texture over the key. The pixels are replaced in place, so
  // holders of the pointer see the new picture.
  if (!image.initWithFile(tex->getPath().empty() ? keyFor(key) : tex->getPath())) return false;
  return tex->updateWithImage(image);
}

void TextureCache::removeUnusedTextures() {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  for (auto it = _textures.begin(); it != _textures.end();) {
    // A count of 1 means the cache is the sole owner.
    if (it->second->getReferenceCount() == 1) {
      Texture2D* tex = it->second;
      it = _textures.erase(it);
      tex->release();
    } else {
      ++it;
    }
  }
}

void TextureCache::removeTexturesByType(uint32_t bits) {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  for (auto it = _textures.begin(); it != _textures.end();) {
    const int type = it->second->getTextureType();
    // Example: bits 0x180 selects types 7 and 8. The range test comes first because shifting a
    // 32-bit value by 32 or more is undefined; types outside 0 to 31 are not selected.
    const bool selected = type >= 0 && type < 32 && (bits & (uint32_t(1) << type)) != 0;
    if (selected && it->second->getReferenceCount() == 1) {
      Texture2D* tex = it->second;
      it = _textures.erase(it);
      tex->release();
    } else {
      ++it;
    }
  }
}

void TextureCache::removeAllTextures() {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  // Takes the entries out before releasing them, so code that reaches the cache from a texture's
  // destructor finds an empty map instead of one being iterated. The clear is there because a
  // moved-from map has unspecified contents.
  auto textures = std::move(_textures);
  _textures.clear();
  for (auto& [key, tex] : textures) tex->release();
}

void TextureCache::reset() {
  // Raised first, so that results already posted, or posted after the wait below, are ignored by
  // complete.
  ++_generation;
  _pending.clear();
  {
    std::unique_lock<std::mutex> lock(_queueLock);
    // Queued requests hold their posters (and scheduler holds): drop them here,
    // on the frame-loop thread.
    _queue.clear();
    // Blocks for at most the decode in progress, as the queue is now empty. The wait gives up the
    // lock, which the loader needs to clear _busy.
    _idleCv.wait(lock, [this] { return !_busy; });
  }
  removeAllTextures();
}

size_t TextureCache::getTextureCount() const {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  return _textures.size();
}

// Counts files, not requests: three requests for one file count as 1.
size_t TextureCache::getPendingAsyncCount() const { return _pending.size(); }

std::string TextureCache::getCachedTextureInfo() const {
  std::lock_guard<std::recursive_mutex> lock(_lock);
  std::string out;
  size_t bytes = 0;
  char line[1200];
  for (auto& [key, tex] : _textures) {
    // snprintf cuts a row at 1199 characters, so a very long key cannot overrun the buffer.
    std::snprintf(line, sizeof line, "\"%s\" rc=%u id=%u %dx%d type=%d\n", key.c_str(),
                  tex->getReferenceCount(), tex->getName(), tex->getPixelsWide(),
                  tex->getPixelsHigh(), tex->getTextureType());
    out += line;
    bytes += tex->getMemoryBytes();
  }
  std::snprintf(line, sizeof line, "TextureCache: %zu textures, %.2f MB\n", _textures.size(),
                bytes / (1024.0 * 1024.0));
  out += line;
  return out;
}

}  // namespace engine
