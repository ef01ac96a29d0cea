// Scale9Sprite: a picture cut into nine slices by its cap insets (see
// SlicedSprite for the two modes): the four corners keep their size, the
// four edges stretch (or tile) along one axis, the centre along both.
//
// Three sources: a region of a batch node's texture (cut by the cap
// insets; zero insets cut it in thirds), a sprite sheet whose frames are the
// slices (base name + "TL.png", "T.png", "TR.png", "L.png", "C.png",
// "R.png", "BL.png", "B.png", "BR.png"), or nine separate pictures named the
// same way (repeat mode). For the last two the original size and the cap
// insets follow from the slices' sizes. The content size starts as the
// original size.
//
// Frame-loop thread only.
#pragma once

#include <string>

#include "src/widgets/SlicedSprite.h"

namespace rpgcore {

class Scale9Sprite : public SlicedSprite {
 public:
  // The slice picture and frame suffixes, in slice order.
  static constexpr const char* kSuffixes[kNineSlices] = {
      "TL.png", "T.png", "TR.png", "L.png", "C.png", "R.png", "BL.png", "B.png", "BR.png"};
  // The order a repeat-file path's suffix is looked for (two-letter ones first).
  static constexpr const char* kSuffixSearch[kNineSlices] = {
      "TL.png", "TR.png", "BL.png", "BR.png", "C.png", "L.png", "R.png", "T.png", "B.png"};

  // Autoreleased; null when the build fails (logged).
  static Scale9Sprite* create();
  static Scale9Sprite* createWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect,
                                           bool rotated, const engine::Rect& capInsets);
  static Scale9Sprite* createWithPlist(const std::string& path);
  // `path` names any of the nine pictures (ui/boxTL.png, ui/boxC.png) or
  // their base (ui/box.png).
  static Scale9Sprite* createWithRepeatFile(const std::string& path);

  // From a region of the batch node's texture (a zero rect: the whole
  // texture). The widget takes the batch node as its child.
  bool initWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect, bool rotated,
                         const engine::Rect& capInsets);
  bool initWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect,
                         const engine::Rect& capInsets) {
    return initWithBatchNode(batch, rect, false, capInsets);
  }
  // Cuts again; the content size becomes the rect's.
  bool updateWithBatchNode(ScaleSpriteBatchNode* batch, const engine::Rect& rect, bool rotated,
                           const engine::Rect& capInsets);
  bool initWithPlist(const std::string& path);
  bool initWithRepeatFile(const std::string& path);

  // A new widget cut from the same picture region with other cap insets, on
  // a batch node of its own over the same texture; null (logged) for a
  // widget not built from one region.
  Scale9Sprite* resizableSpriteWithCapInsets(const engine::Rect& capInsets) const;

  // Each sets the cap insets from the four values: all 0, thirds; otherwise
  // (left, top, width - left - right, height - top - bottom) of the region.
  void setInsetLeft(float v);
  void setInsetTop(float v);
  void setInsetRight(float v);
  void setInsetBottom(float v);
  float getInsetLeft() const { return _insetLeft; }
  float getInsetTop() const { return _insetTop; }
  float getInsetRight() const { return _insetRight; }
  float getInsetBottom() const { return _insetBottom; }

  // The base name of the nine pictures a repeat-file path stands for.
  static std::string repeatBaseName(const std::string& path);

 protected:
  Scale9Sprite() : SlicedSprite(kNineSlices) {}
  bool hasLayoutSlices() const override;
  void layoutSlices() override;
  void cutAgain(const engine::Rect& capInsets) override {
    updateWithBatchNode(_batch, _spriteRect, _rotated, capInsets);
  }

 private:
  // Original size, cap insets and content size from the slices' sizes.
  void takeSizesFromSlices();
  void updateInsets();

  float _insetLeft = 0, _insetTop = 0, _insetRight = 0, _insetBottom = 0;
};

}  // namespace rpgcore
