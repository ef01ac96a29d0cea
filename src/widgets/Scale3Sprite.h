// Scale3Sprite: a picture cut into three slices along one axis (see
// SlicedSprite for the two modes): horizontal left, centre, right;
// vertical top, centre, bottom. Along the axis the ends keep their size and
// the centre takes what is left; across it every slice is scaled to the
// content size.
//
// Sources as for Scale9Sprite: a region of a batch node's texture (cut by
// the cap insets' x and width, or y and height), a sprite sheet with the
// frames base + "L.png", "C.png", "R.png" (vertical "T.png", "C.png",
// "B.png"), or three separate pictures named the same way (repeat mode).
//
// Frame-loop thread only.
#pragma once

#include <string>

#include "src/widgets/SlicedSprite.h"

namespace rpgcore {

class Scale3Sprite : public SlicedSprite {
 public:
  static constexpr const char* kHorizontalSuffixes[kThreeSlices] = {"L.png", "C.png", "R.png"};
  static constexpr const char* kVerticalSuffixes[kThreeSlices] = {"T.png", "C.png", "B.png"};

  // Autoreleased; null when the build fails (logged).
  static Scale3Sprite* create();
  static Scale3Sprite* createWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect,
                                           bool rotated, const engine::Rect& capInsets,
                                           bool horizontal);
  static Scale3Sprite* createWithPlist(const std::string& path, bool horizontal);
  static Scale3Sprite* createWithRepeatFile(const std::string& path, bool horizontal);

  bool initWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect, bool rotated,
                         const engine::Rect& capInsets, bool horizontal);
  bool updateWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect, bool rotated,
                           const engine::Rect& capInsets, bool horizontal);
  bool initWithPlist(const std::string& path, bool horizontal);
  bool initWithRepeatFile(const std::string& path, bool horizontal);

  // As Scale9Sprite's.
  Scale3Sprite* resizableSpriteWithCapInsets(const engine::Rect& capInsets) const;

  bool isHorizontal() const { return _horizontal; }

  // The base name of the three pictures a repeat-file path stands for.
  static std::string repeatBaseName(const std::string& path, bool horizontal);

 protected:
  Scale3Sprite() : SlicedSprite(kThreeSlices) {}
  bool hasLayoutSlices() const override;
  void layoutSlices() override;
  void cutAgain(const engine::Rect& capInsets) override {
    updateWithBatchNode(_batch, _spriteRect, _rotated, capInsets, _horizontal);
  }

 private:
  void takeSizesFromSlices();

  bool _horizontal = true;
};

}  // namespace rpgcore
