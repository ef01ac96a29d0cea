// One composed GIF frame: a logical-screen-size RGBA image (8 bits per
// component, not premultiplied), its delay and its disposal method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace rpgcore {

class GifFrame {
 public:
  // Takes ownership of width * height * 4 bytes of pixels.
  GifFrame(int width, int height, std::unique_ptr<uint8_t[]> rgba, int delay, int disposal)
      : width_(width), height_(height), rgba_(std::move(rgba)), delay_(delay), disposal_(disposal) {}

  int getWidth() const { return width_; }
  int getHeight() const { return height_; }
  // width * height * 4 bytes, rows top to bottom.
  const uint8_t* getData() const { return rgba_.get(); }
  size_t getDataLen() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4; }
  // Hundredths of a second, from the graphic control extension before the
  // image (0 when none).
  int getDelay() const { return delay_; }
  // 0..7, from the same extension (0 when none).
  int getDisposalMethod() const { return disposal_; }

 private:
  int width_, height_;
  std::unique_ptr<uint8_t[]> rgba_;
  int delay_;
  int disposal_;
};

}  // namespace rpgcore
