// One composed GIF frame: a logical-screen-size RGBA picture (8 bits per
// component, not premultiplied), its delay and its disposal method.
//
// The pixels are composed straight into the frame's own buffer; the engine
// image is made from them the first time getImage() asks (the image copies
// them and the buffer goes back to the canvas cache), so decoding copies no
// picture it does not need and a texture can be made from getData() directly.
//
// Ownership: reference counted; the frame owns its pixels and its image.
// The decoder's frame list holds the reference that keeps a frame alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/Ref.h"
#include "engine/image/Image.h"

namespace rpgcore {

// Canvas memory. A decoded GIF is usually turned into textures and dropped
// at once, and the next one is often of the same screen size, so the pixels
// of dropped frames are kept (the newest first, up to kGifCanvasCacheBytes in
// all) and handed to the next canvas of their exact size: repeated decodes
// touch warm memory instead of fresh pages. Any thread.
constexpr size_t kGifCanvasCacheBytes = size_t{32} << 20;
struct GifCanvasRelease {
  size_t bytes = 0;
  void operator()(uint8_t* pixels) const noexcept;
};
using GifCanvas = std::unique_ptr<uint8_t[], GifCanvasRelease>;
// Uninitialised memory of `bytes` bytes (a kept canvas when one fits).
GifCanvas takeGifCanvas(size_t bytes);

class GifFrame : public engine::Ref {
 public:
  // Takes width * height * 4 bytes of pixels; count 1 (the creator's reference).
  GifFrame(int width, int height, GifCanvas rgba, int delay, int disposal)
      : width_(width),
        height_(height),
        rgba_(std::move(rgba)),
        delay_(delay),
        disposal_(disposal) {}

  // True when an engine image of this size can be made (its size limits).
  static bool imageSizeAcceptable(int width, int height) {
    return width > 0 && height > 0 && width <= engine::Image::kMaxSide &&
           height <= engine::Image::kMaxSide &&
           static_cast<uint64_t>(width) * static_cast<uint64_t>(height) <=
               engine::Image::kMaxPixels;
  }

  // The frame as an engine image (made on first use).
  engine::Image* getImage();
  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  // width * height * 4 bytes, rows top to bottom.
  const uint8_t* getData() const { return image_ ? image_->getData() : rgba_.get(); }
  size_t getDataLen() const {
    return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  }
  // Hundredths of a second, from the graphic control extension before the
  // image (0 when none).
  int getDelay() const { return delay_; }
  // 0..7, from the same extension (0 when none).
  int getDisposalMethod() const { return disposal_; }

 private:
  int width_, height_;
  GifCanvas rgba_;  // until the image takes the pixels
  std::unique_ptr<engine::Image> image_;
  int delay_;
  int disposal_;
};

}  // namespace rpgcore
