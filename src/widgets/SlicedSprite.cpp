// SlicedSprite: parts, building, placement, colour and effects.
#include "src/widgets/SlicedSprite.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "src/widgets/ScaleSpriteBatchNode.h"
#include "src/widgets/ScaleSpriteUnit.h"

using engine::Color3B;
using engine::Node;
using engine::Rect;
using engine::Size;
using engine::Vec2;

namespace rpgcore {

// The slice count is fixed here. Parts and their sizes share one index, and the building code
// refills the entries without resizing either array.
SlicedSprite::SlicedSprite(int sliceCount)
    : _slices(size_t(sliceCount), nullptr), _sliceSizes(size_t(sliceCount)) {
  setCascadeColorEnabled(true);
  setCascadeOpacityEnabled(true);
  setAnchorPoint(Vec2(0.5f, 0.5f));
}

SlicedSprite::~SlicedSprite() {
  for (ScaleSpriteUnit*& s : _slices) engine::clearRef(s);
  engine::clearRef(_batch);
}

// An index out of range and a part that was not built both give null, so place() needs just one
// test for either case.
ScaleSpriteUnit* SlicedSprite::getSlice(int i) const {
  return i >= 0 && i < int(_slices.size()) ? _slices[size_t(i)] : nullptr;
}

bool SlicedSprite::hasAnySlice() const {
  for (ScaleSpriteUnit* s : _slices)
    if (s) return true;
  return false;
}

// Answers with the size recorded when the part was added rather than asking the unit, since
// place() gives tiled parts a new texture rectangle and layouts need the original measure.
Size SlicedSprite::sliceSize(int i) const {
  return i >= 0 && i < int(_sliceSizes.size()) ? _sliceSizes[size_t(i)] : Size();
}

void SlicedSprite::setPreferredSize(const Size& size) {
  setContentSize(size);
  _preferredSize = size;
}

void SlicedSprite::setContentSize(const Size& size) {
  Node::setContentSize(size);
  // Only marked here; the layout runs on the next visible visit, so several changes before a frame
  // cost one layout.
  _positionsDirty = true;
}

void SlicedSprite::visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
                         uint32_t parentFlags) {
  if (!_visible) return;
  // The flag stays set while the needed slices are absent, so the layout happens on the first
  // visit after they exist. It has to come before Node::visit, which draws the children where they
  // then stand.
  if (_positionsDirty && hasLayoutSlices()) {
    layoutSlices();
    _positionsDirty = false;
  }
  if (_partsZDirty || _globalZOrder != _partsGlobalZ) {
    // The engine's setter is not virtual: the parts follow when drawn.
    if (_batch) _batch->setGlobalZOrder(_globalZOrder);
    for (ScaleSpriteUnit* s : _slices)
      if (s) s->setGlobalZOrder(_globalZOrder);
    _partsGlobalZ = _globalZOrder;
    _partsZDirty = false;
  }
  Node::visit(renderer, parentTransform, parentFlags);
}

// --- building ---

bool SlicedSprite::regionOf(ScaleSpriteBatchNode* batch, const Rect& given, Rect& region,
                            const char* who) {
  if (!batch || !batch->getTexture()) {
    engine::logError("Engine: %s without a batch node or texture", who);
    return false;
  }
  // All four fields must be 0 to mean the whole texture. The output region is left untouched when
  // the function fails.
  bool zero =
      given.size.width == 0 && given.size.height == 0 && given.origin.x == 0 && given.origin.y == 0;
  region = zero ? Rect(Vec2(), batch->getTexture()->getContentSize()) : given;
  return true;
}

bool SlicedSprite::canCutAgain(const char* who) const {
  // Only a region build leaves a rectangle in _spriteRect that can be cut again; sheet and file
  // builds reset it. _batch is tested too because a build that fails in adoptBatchNode drops the
  // old batch without clearing _fromRegion.
  if (_fromRegion && _batch) return true;
  engine::logError("Engine: only a %s cut from one picture region takes other insets", who);
  return false;
}

void SlicedSprite::setCapInsets(const Rect& capInsets) {
  // Without a picture region to cut, the insets are only stored and no part is rebuilt.
  if (!_fromRegion || !_batch) {
    _capInsetsGiven = capInsets;
    return;
  }
  // Copied before the new cut and put back after it, so the widget keeps its size whatever the
  // rebuild does to it. Putting it back also marks the positions for a new layout.
  Size keep = _contentSize;
  cutAgain(capInsets);
  setContentSize(keep);
}

bool SlicedSprite::buildFromRegion(ScaleSpriteBatchNode* batch, const Rect& rect, bool rotated,
                                   const Rect* rects, const int* z) {
  if (!batch) {
    engine::logError("Engine: a stretchable sprite without a batch node");
    return false;
  }
  batch->retain();  // it may be the one being dropped
  // Must come before adoptBatchNode: it takes the widget's current batch node off the widget, so
  // reusing that same node passes the check for a parent.
  beginBuild();
  bool ok = adoptBatchNode(batch);
  batch->release();
  // The old parts are already gone at this point, so a refused batch node leaves the widget
  // without slices.
  if (!ok) return false;
  _fromRegion = true;
  _spriteRect = rect;
  _rotated = rotated;
  for (int i = 0; i < int(_slices.size()); ++i)
    setSlice(i, ScaleSpriteUnit::createWithTexture(batch->getTexture(), rects[i], rotated), z[i]);
  endBuild();
  return true;
}

bool SlicedSprite::buildFromSheet(const std::string& givenPath, const char* const* suffixes,
                                  const int* z) {
  std::string path = givenPath;
  // Backslashes become slashes first, so the searches below need to look for one separator only.
  // "ui\box.v2.plist" leads to the picture "ui/box.v2.png" and the base name "box.v2".
  std::replace(path.begin(), path.end(), '\\', '/');
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "ui.v2/box" has no extension, so the picture
  // is "ui.v2/box.png" and the base name "box".
  if (dot != std::string::npos && slash != std::string::npos && dot < slash)
    dot = std::string::npos;
  std::string picture = (dot == std::string::npos ? path : path.substr(0, dot)) + ".png";
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string base =
      path.substr(nameStart, (dot == std::string::npos ? path.size() : dot) - nameStart);
  ScaleSpriteBatchNode* batch = ScaleSpriteBatchNode::create(picture, 9);
  // Checked before beginBuild, so a picture that fails to load leaves the existing parts in place.
  if (!batch) return false;  // the cache logged why
  beginBuild();
  _fromRegion = false;
  if (!adoptBatchNode(batch)) return false;
  batch->getTexture()->setAliasTexParameters();
  engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
  frames->addSpriteFramesWithFile(path, batch->getTexture());
  _spriteRect = Rect();
  _rotated = false;
  for (int i = 0; i < int(_slices.size()); ++i) {
    engine::SpriteFrame* frame = frames->getSpriteFrameByName(base + suffixes[i]);
    // A frame missing from the sheet leaves its slot null and its size zero; the others are still
    // built and the call still returns true.
    if (frame) setSlice(i, ScaleSpriteUnit::createWithSpriteFrame(frame), z[i]);
  }
  endBuild();
  return true;
}

void SlicedSprite::buildFromFiles(const std::string& base, const char* const* suffixes,
                                  const int* z) {
  beginBuild();
  _fromRegion = false;
  // Set after beginBuild, which resets it, and before setSlice, which reads it to choose the
  // parent. No batch node is used, so the parts become direct children of the widget.
  _repeat = true;
  _spriteRect = Rect();
  _rotated = false;
  for (int i = 0; i < int(_slices.size()); ++i)
    setSlice(i, ScaleSpriteUnit::createPOT(base + suffixes[i]), z[i]);
  endBuild();
}

std::string SlicedSprite::baseNameOf(const std::string& path, const char* const* order, int count) {
  auto endsWith = [&path](const std::string& tail) {
    return path.size() >= tail.size() &&
           path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The first matching suffix wins, so in a list where one suffix ends with another the longer
  // must stand first. A path without a listed suffix loses only a ".png": "box.png" gives "box",
  // and "box" stays as it is.
  for (int i = 0; i < count; ++i)
    if (endsWith(order[i])) return path.substr(0, path.size() - std::string(order[i]).size());
  return endsWith(".png") ? path.substr(0, path.size() - 4) : path;
}

void SlicedSprite::beginBuild() {
  for (size_t i = 0; i < _slices.size(); ++i) {
    if (ScaleSpriteUnit* s = _slices[i]) {
      // The parent is the batch node or the widget itself, depending on how the last build went,
      // so it is asked for rather than assumed.
      if (s->getParent()) s->getParent()->removeChild(s, true);
      engine::clearRef(_slices[i]);
    }
    _sliceSizes[i] = Size();
  }
  if (_batch) {
    removeChild(_batch, true);
    _batch->removeAllChildrenWithCleanup(true);
    engine::clearRef(_batch);
  }
  // Batch mode is the default for the next build; one that tiles has to set this again after the
  // call.
  _repeat = false;
}

bool SlicedSprite::adoptBatchNode(ScaleSpriteBatchNode* batch) {
  if (!batch) return false;
  if (batch->getParent()) {
    // Taking it would tear another widget apart.
    engine::logError("Engine: a stretchable sprite's batch node belongs to another node");
    return false;
  }
  engine::setRef(_batch, batch);
  // Children left over from earlier use would otherwise be drawn together with the new slices.
  batch->removeAllChildrenWithCleanup(true);
  batch->setAnchorPoint(Vec2());
  batch->setCascadeColorEnabled(true);
  batch->setCascadeOpacityEnabled(true);
  return true;
}

void SlicedSprite::setSlice(int i, ScaleSpriteUnit* unit, int z) {
  // A null unit is ignored and its slot stays empty, so builders can pass on the result of a
  // failed creation without a test.
  if (!unit || i < 0 || i >= int(_slices.size())) return;
  engine::setRef(_slices[size_t(i)], unit);
  _sliceSizes[size_t(i)] = unit->getContentSize();
  unit->setOpacityModifyRGB(_opacityModifyRGB);
  // Stretch layouts give lower left corners, hence the zero anchor. In the other branch the unit
  // keeps the anchor it came with, as repeat layouts give centres.
  if (_batch && !_repeat) {
    unit->setAnchorPoint(Vec2());
    _batch->addChild(unit, z);
  } else {
    addChild(unit, z);
  }
}

void SlicedSprite::endBuild() {
  if (_batch && !_repeat) addChild(_batch, 0);
  // Colour and opacity as they are (the new parts start white and opaque).
  Color3B parentColor =
      _parent && _parent->isCascadeColorEnabled() ? _parent->getDisplayedColor() : Color3B::white();
  // The parent's displayed values are passed in by hand because the parts were added after the
  // widget's own were last worked out. A parent that does not cascade counts as white and fully
  // opaque.
  updateDisplayedColor(parentColor);
  updateDisplayedOpacity(
      _parent && _parent->isCascadeOpacityEnabled() ? _parent->getDisplayedOpacity() : 255);
  applyEffect();
  _partsZDirty = true;  // the new parts take the widget's global z when it draws
  _positionsDirty = true;
}

void SlicedSprite::place(int i, const Placement& p) {
  ScaleSpriteUnit* u = getSlice(i);
  if (!u) return;
  // The texture rectangle and the content size are both set to the repeat size, so the part covers
  // the free length by tiling while its scale stays as laid out.
  if (p.tiled) u->setTextureRect(Rect(Vec2(), p.repeat), false, p.repeat);
  u->setScaleX(p.scaleX);
  u->setScaleY(p.scaleY);
  // In a widget 200 wide, a stretched corner 30 wide at x 0 moves to 200 - 0 - 30 = 170. In repeat
  // mode the same corner has its centre at 15, which moves to 185.
  Vec2 at = p.position;
  // Anchored at a corner, a slice covers [x, x + drawn size]; centred, its
  // position mirrors alone.
  if (_flippedX)
    at.x = _contentSize.width - at.x - (_repeat ? 0 : u->getContentSize().width * p.scaleX);
  if (_flippedY)
    at.y = _contentSize.height - at.y - (_repeat ? 0 : u->getContentSize().height * p.scaleY);
  u->setPosition(at);
  // Mirroring the position only swaps the places; the pictures must be flipped as well, or a left
  // corner would stand on the right still facing its old way.
  u->setFlippedX(_flippedX);
  u->setFlippedY(_flippedY);
}

// --- colour and effects ---

void SlicedSprite::setOpacityModifyRGB(bool on) {
  // Kept as well as passed on, because setSlice hands the value to parts built later.
  _opacityModifyRGB = on;
  for (ScaleSpriteUnit* s : _slices)
    if (s) s->setOpacityModifyRGB(on);
}

void SlicedSprite::setGrey(bool on) {
  // The record is cleared only when grey is the effect in it, so switching grey off while a light
  // or HSL effect is recorded does not lose that one for the next build.
  if (on)
    _effect.mode = 1;
  else if (_effect.mode == 1)
    _effect.mode = 0;
  // With a batch node in use the effect is set once on it; parts that are direct children of the
  // widget each get their own.
  if (_batch && !_repeat) {
    _batch->setGrey(on);
  } else {
    for (ScaleSpriteUnit* s : _slices)
      if (s) s->setGrey(on);
  }
}

bool SlicedSprite::isGrey() const { return _effect.mode == 1; }

void SlicedSprite::setLight(int level) {
  // Level 8 is the off value: it ends a recorded light effect and is still passed on below, so the
  // parts return to it.
  if (level == 8) {
    if (_effect.mode == 2) _effect.mode = 0;
  } else {
    _effect.mode = 2;
    _effect.light = level;
  }
  if (_batch && !_repeat) {
    _batch->setLight(level);
  } else {
    for (ScaleSpriteUnit* s : _slices)
      if (s) s->setLight(level);
  }
}

void SlicedSprite::setHSL(bool enable, int hue, int saturation, int lightness) {
  if (enable) {
    _effect.mode = 3;
    _effect.hue = hue;
    _effect.saturation = saturation;
    _effect.lightness = lightness;
  } else if (_effect.mode == 3) {
    _effect.mode = 0;
  }
  if (_batch && !_repeat) {
    _batch->setHSL(enable, hue, saturation, lightness);
  } else {
    for (ScaleSpriteUnit* s : _slices)
      if (s) s->setHSL(enable, hue, saturation, lightness);
  }
}

void SlicedSprite::applyEffect() {
  // Works on a copy because the setters called below write to _effect themselves. endBuild calls
  // this so that fresh parts take on the effect chosen before the rebuild.
  Effect e = _effect;
  switch (e.mode) {
    case 1:
      setGrey(true);
      break;
    case 2:
      setLight(e.light);
      break;
    case 3:
      setHSL(true, e.hue, e.saturation, e.lightness);
      break;
    default:
      break;
  }
}

// --- flips and children ---

void SlicedSprite::setFlippedX(bool on) {
  // The parts are not touched here; place() reads the flag during the layout on the next visit and
  // mirrors both positions and pictures.
  _flippedX = on;
  _positionsDirty = true;
}

void SlicedSprite::setFlippedY(bool on) {
  _flippedY = on;
  _positionsDirty = true;
}

bool SlicedSprite::isPart(const Node* node) const {
  // Needed first: a null node would otherwise match a null _batch or an empty slot and count as a
  // part.
  if (!node) return false;
  if (node == _batch) return true;
  return std::find(_slices.begin(), _slices.end(), node) != _slices.end();
}

std::vector<Node*> SlicedSprite::getOwnChildren() const {
  std::vector<Node*> own;
  // Leaves out the batch node in batch mode and the slices themselves when they are direct
  // children. The rest keep their order, as plain pointers without a reference taken.
  for (Node* c : _children)
    if (!isPart(c)) own.push_back(c);
  return own;
}

}  // namespace rpgcore
