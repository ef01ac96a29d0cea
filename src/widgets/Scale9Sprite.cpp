// Scale9Sprite: the nine-slice builds and layouts.
#include "src/widgets/Scale9Sprite.h"

#include "engine/core/Log.h"
#include "engine/textures/Texture2D.h"
#include "src/widgets/ScaleSpriteBatchNode.h"
#include "src/widgets/ScaleSpriteUnit.h"

using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace rpgcore {

// Builds a sprite from nine slices, in three rows of three, and places them again on each layout
// pass. With a batch node the cap insets decide the cut; with a sheet or separate pictures the
// slices come first and takeSizesFromSlices works out the insets and sizes from them. The inset
// setters keep four edge distances, turn them into one cap-inset rectangle and pass it to
// setCapInsets. cutAgain runs updateWithBatchNode on the stored region, which sets the content
// size back to that region's size.
Scale9Sprite* Scale9Sprite::create() {
  auto* s = new Scale9Sprite();
  s->autorelease();
  return s;
}

Scale9Sprite* Scale9Sprite::createWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& rect,
                                                bool rotated, const Rect& capInsets) {
  return initialised(create(), [&](Scale9Sprite* s) {
    return s->initWithBatchNode(batch, rect, rotated, capInsets);
  });
}

Scale9Sprite* Scale9Sprite::createWithPlist(const std::string& path) {
  return initialised(create(), [&](Scale9Sprite* s) { return s->initWithPlist(path); });
}

Scale9Sprite* Scale9Sprite::createWithRepeatFile(const std::string& path) {
  return initialised(create(), [&](Scale9Sprite* s) { return s->initWithRepeatFile(path); });
}

bool Scale9Sprite::initWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& rect, bool rotated,
                                     const Rect& capInsets) {
  setAnchorPoint(Vec2(0.5f, 0.5f));
  return updateWithBatchNode(batch, rect, rotated, capInsets);
}

bool Scale9Sprite::updateWithBatchNode(ScaleSpriteBatchNode* batch, const Rect& givenRect,
                                       bool rotated, const Rect& capInsets) {
  Rect rect;
  // On failure this returns before a member has changed, so the earlier insets and sizes stay in
  // place.
  if (!regionOf(batch, givenRect, rect, "Scale9Sprite")) return false;
  _capInsetsGiven = capInsets;
  _capInsets = capInsetsFor(capInsets, rect.size);
  auto rects = nineSliceRects(rect, _capInsets, rotated);
  if (!buildFromRegion(batch, rect, rotated, rects.data(), kSlice9Z)) return false;
  // Sizes change only once the slices are built, so they do not describe a cut that failed.
  _originalSize = _preferredSize = rect.size;
  setContentSize(rect.size);
  return true;
}

bool Scale9Sprite::initWithPlist(const std::string& path) {
  if (!buildFromSheet(path, kSuffixes, kSlice9Z)) return false;
  takeSizesFromSlices();
  return hasAnySlice();
}

bool Scale9Sprite::initWithRepeatFile(const std::string& path) {
  buildFromFiles(repeatBaseName(path), kSuffixes, kSlice9Z);
  takeSizesFromSlices();
  return hasAnySlice();
}

std::string Scale9Sprite::repeatBaseName(const std::string& path) {
  // The search order matters because one-letter suffixes are endings of two-letter ones:
  // ui/boxTL.png also ends in L.png, and matching that first would leave ui/boxT as the base.
  return baseNameOf(path, kSuffixSearch, kNineSlices);
}

void Scale9Sprite::takeSizesFromSlices() {
  const Size l = sliceSize(kLeft), c = sliceSize(kCentre), r = sliceSize(kRight);
  const Size t = sliceSize(kTop), b = sliceSize(kBottom), tl = sliceSize(kTopLeft);
  // Widths are added across the middle row and heights down the middle column. Widths 10, 30, 12
  // and heights 8, 20, 6 give 52 x 34.
  _originalSize = Size(l.width + c.width + r.width, t.height + c.height + b.height);
  // The inset origin comes from the top-left corner slice, not from the left and top edges used
  // for the sum above.
  _capInsets = _capInsetsGiven = Rect(tl.width, tl.height, c.width, c.height);
  _preferredSize = _originalSize;
  setContentSize(_originalSize);
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

Scale9Sprite* Scale9Sprite::resizableSpriteWithCapInsets(const Rect& capInsets) const {
  if (!canCutAgain("Scale9Sprite")) return nullptr;
  ScaleSpriteBatchNode* own = ScaleSpriteBatchNode::createWithTexture(_batch->getTexture(), 9);
  return createWithBatchNode(own, _spriteRect, _rotated, capInsets);
}

// Works from all four stored distances whichever setter ran, so setting them one by one passes
// through intermediate cuts. On a 100 x 60 region, left 10 alone gives (10, 0, 90, 60); adding top
// 5, right 20 and bottom 15 ends at (10, 5, 70, 40).
void Scale9Sprite::updateInsets() {
  setCapInsets(
      capInsetsFromInsets(_insetLeft, _insetTop, _insetRight, _insetBottom, _spriteRect.size));
}

void Scale9Sprite::setInsetLeft(float v) {
  _insetLeft = v;
  updateInsets();
}
void Scale9Sprite::setInsetTop(float v) {
  _insetTop = v;
  updateInsets();
}
void Scale9Sprite::setInsetRight(float v) {
  _insetRight = v;
  updateInsets();
}
void Scale9Sprite::setInsetBottom(float v) {
  _insetBottom = v;
  updateInsets();
}

bool Scale9Sprite::hasLayoutSlices() const {
  // The four edges are left out of the test, so a missing edge does not hold back the layout;
  // layoutSlices still calls sliceSize and place for its index.
  for (int i : {kTopLeft, kTopRight, kBottomRight, kBottomLeft, kCentre})
    if (!getSlice(i)) return false;
  return true;
}

void Scale9Sprite::layoutSlices() {
  NineSizes sizes;
  for (int i = 0; i < kNineSlices; ++i) sizes[i] = sliceSize(i);
  NinePlaces places =
      _repeat ? repeatLayout(_contentSize, sizes) : stretchLayout(_contentSize, sizes);
  for (int i = 0; i < kNineSlices; ++i) place(i, places[i]);
}

}  // namespace rpgcore
