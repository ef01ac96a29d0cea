// GIF frames: the engine image made on demand, and the canvas cache.
#include "src/sprite/GifFrame.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace rpgcore {
namespace {

struct CanvasCache {
  std::mutex lock;
  std::deque<std::pair<size_t, uint8_t*>> kept;  // oldest first
  size_t bytes = 0;
};

CanvasCache& canvasCache() {
  static CanvasCache* cache = new CanvasCache;  // frames may go after static destruction
  return *cache;
}

}  // namespace

void GifCanvasRelease::operator()(uint8_t* pixels) const noexcept {
  if (!pixels) return;
  if (bytes > kGifCanvasCacheBytes) {
    delete[] pixels;
    return;
  }
  std::vector<uint8_t*> dropped;
  {
    CanvasCache& c = canvasCache();
    std::lock_guard<std::mutex> g(c.lock);
    while (!c.kept.empty() && c.bytes + bytes > kGifCanvasCacheBytes) {
      c.bytes -= c.kept.front().first;
      dropped.push_back(c.kept.front().second);
      c.kept.pop_front();
    }
    c.kept.emplace_back(bytes, pixels);
    c.bytes += bytes;
  }
  for (uint8_t* p : dropped) delete[] p;
}

GifCanvas takeGifCanvas(size_t bytes) {
  {
    CanvasCache& c = canvasCache();
    std::lock_guard<std::mutex> g(c.lock);
    for (auto it = c.kept.rbegin(); it != c.kept.rend(); ++it) {
      if (it->first != bytes) continue;
      uint8_t* p = it->second;
      c.bytes -= bytes;
      c.kept.erase(std::next(it).base());
      return GifCanvas(p, GifCanvasRelease{bytes});
    }
  }
  return GifCanvas(new uint8_t[bytes], GifCanvasRelease{bytes});
}

engine::Image* GifFrame::getImage() {
  if (!image_) {
    auto image = std::make_unique<engine::Image>();
    // The decoder only makes frames of acceptable sizes, so this holds.
    if (!image->initWithRawData(rgba_.get(), width_, height_)) return nullptr;
    image_ = std::move(image);
    rgba_.reset();
  }
  return image_.get();
}

}  // namespace rpgcore
