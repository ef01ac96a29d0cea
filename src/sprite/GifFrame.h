// One composed GIF frame: a logical-screen-size engine image (RGBA, 8 bits
// per component, not premultiplied), its delay and its disposal method.
//
// Ownership: reference counted; the frame owns its image. The decoder's frame
// list holds the reference that keeps a frame alive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/Ref.h"
#include "engine/image/Image.h"

namespace rpgcore {

class GifFrame : public engine::Ref {
 public:
  // Takes the image; count 1 (the creator's reference).
  GifFrame(std::unique_ptr<engine::Image> image, int delay, int disposal)
      : image_(std::move(image)), delay_(delay), disposal_(disposal) {}

  engine::Image* getImage() const { return image_.get(); }
  int getWidth() const { return image_->getWidth(); }
  int getHeight() const { return image_->getHeight(); }
  // width * height * 4 bytes, rows top to bottom.
  const uint8_t* getData() const { return image_->getData(); }
  size_t getDataLen() const { return image_->getDataLen(); }
  // Hundredths of a second, from the graphic control extension before the
  // image (0 when none).
  int getDelay() const { return delay_; }
  // 0..7, from the same extension (0 when none).
  int getDisposalMethod() const { return disposal_; }

 private:
  std::unique_ptr<engine::Image> image_;
  int delay_;
  int disposal_;
};

}  // namespace rpgcore
