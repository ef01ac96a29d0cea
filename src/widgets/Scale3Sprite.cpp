// Scale3Sprite: the three-slice builds and layouts.
#include "src/widgets/Scale3Sprite.h"

#include "engine/core/Log.h"
#include "engine/textures/Texture2D.h"
#include "src/widgets/ScaleSpriteBatchNode.h"
#include "src/widgets/ScaleSpriteUnit.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace rpgcore {

// Builds a sprite from three slices along one axis and places them again on each layout pass. Each
// source-specific factory hands an empty autoreleased sprite and an init call to initialised. The
// batch-node path settles the region and cap insets first and cuts the slices from them; the sheet
// and separate-picture paths build the slices first and read sizes and insets back from them.
// Either way a successful build leaves original, preferred and content size equal, and
// layoutSlices later works from the content size and _horizontal.
Scale3Sprite* Scale3Sprite::create() {
  auto* s = new Scale3Sprite();
  s->autorelease();
  return s;
}

Scale3Sprite* Scale3Sprite::createWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& rect,
                                                bool rotated, const Rect& capInsets,
                                                bool horizontal) {
  return initialised(create(), [&](Scale3Sprite* s) {
    return s->initWithBatchNode(batch, rect, rotated, capInsets, horizontal);
  });
}

Scale3Sprite* Scale3Sprite::createWithPlist(const std::string& path, bool horizontal) {
  return initialised(create(), [&](Scale3Sprite* s) { return s->initWithPlist(path, horizontal); });
}

Scale3Sprite* Scale3Sprite::createWithRepeatFile(const std::string& path, bool horizontal) {
  return initialised(create(),
                     [&](Scale3Sprite* s) { return s->initWithRepeatFile(path, horizontal); });
}

bool Scale3Sprite::initWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& rect, bool rotated,
                                     const Rect& capInsets, bool horizontal) {
  // The anchor is set here and not in updateWithBatchNode, so a new cut through cutAgain keeps the
  // anchor the sprite has by then.
  setAnchorPoint(Vec2(0.5f, 0.5f));
  return updateWithBatchNode(batch, rect, rotated, capInsets, horizontal);
}

bool Scale3Sprite::updateWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& givenRect,
                                       bool rotated, const Rect& capInsets, bool horizontal) {
  Rect rect;
  if (!regionOf(batch, givenRect, rect, "Scale3Sprite")) return false;
  // Nothing is stored until regionOf has accepted the region, so a refusal there leaves
  // orientation and insets as they were.
  _horizontal = horizontal;
  _capInsetsGiven = capInsets;
  _capInsets = capInsetsFor(capInsets, rect.size);
  auto rects = threeSliceRects(rect, _capInsets, horizontal, rotated);
  if (!buildFromRegion(batch, rect, rotated, rects.data(), kSlice3Z)) return false;
  _originalSize = _preferredSize = rect.size;
  setContentSize(rect.size);
  return true;
}

bool Scale3Sprite::initWithPlist(const std::string& path, bool horizontal) {
  // Must be stored before takeSizesFromSlices, which reads it to choose the axis to add up.
  _horizontal = horizontal;
  if (!buildFromSheet(path, horizontal ? kHorizontalSuffixes : kVerticalSuffixes, kSlice3Z))
    return false;
  takeSizesFromSlices();
  // One slice is enough for the build to count as a success, while hasLayoutSlices asks for all
  // three.
  return hasAnySlice();
}

bool Scale3Sprite::initWithRepeatFile(const std::string& path, bool horizontal) {
  _horizontal = horizontal;
  buildFromFiles(repeatBaseName(path, horizontal),
                 horizontal ? kHorizontalSuffixes : kVerticalSuffixes, kSlice3Z);
  takeSizesFromSlices();
  return hasAnySlice();
}

std::string Scale3Sprite::repeatBaseName(const std::string& path, bool horizontal) {
  return baseNameOf(path, horizontal ? kHorizontalSuffixes : kVerticalSuffixes, kThreeSlices);
}

void Scale3Sprite::takeSizesFromSlices() {
  const Size f = sliceSize(kFirst), c = sliceSize(kMiddle), l = sliceSize(kLast);
  if (_horizontal) {
    // Lengths add up along the axis, but the centre alone gives the cross size. Horizontal slices
    // 10, 30 and 12 wide with a centre 20 high give an original size of 52 x 20 and insets (10, 0,
    // 30, 20).
    _originalSize = Size(f.width + c.width + l.width, c.height);
    _capInsets = _capInsetsGiven = Rect(f.width, 0, c.width, c.height);
  } else {
    _originalSize = Size(c.width, f.height + c.height + l.height);
    _capInsets = _capInsetsGiven = Rect(0, f.height, c.width, c.height);
  }
  _preferredSize = _originalSize;
  setContentSize(_originalSize);
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale3Sprite* Scale3Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const {
  // This check comes before _batch is dereferenced below.
  if (!canCutAgain("Scale3Sprite")) return nullptr;
  // The copy needs a batch node of its own because a widget takes its batch node as a child; 3 is
  // the capacity, one place per slice.
  ScaleSpriteBatchNode* own = ScaleSpriteBatchNode::createWithTexture(_batch->getTexture(), 3);
  return createWithBatchNode(own, _spriteRect, _rotated, capInsets, _horizontal);
}

bool Scale3Sprite::hasLayoutSlices() const {
  return getSlice(kFirst) && getSlice(kMiddle) && getSlice(kLast);
}

void Scale3Sprite::layoutSlices() {
  // The order must follow the slice indices, because the loop below gives places[i] to slice i.
  ThreeSizes sizes = {sliceSize(kFirst), sliceSize(kMiddle), sliceSize(kLast)};
  ThreePlaces places = _repeat ? repeatLayout3(_contentSize, sizes, _horizontal)
                               : stretchLayout3(_contentSize, sizes, _horizontal);
  for (int i = 0; i < kThreeSlices; ++i) place(i, places[i]);
}

}  // namespace rpgcore
