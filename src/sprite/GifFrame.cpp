// GIF frames: the engine image made on demand.
#include "src/sprite/GifFrame.h"

namespace rpgcore {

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
