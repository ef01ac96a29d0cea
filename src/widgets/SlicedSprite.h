// SlicedSprite: what the nine- and three-slice sprites share. A node that
// shows a picture cut into slices (ScaleSpriteUnit), stretched or tiled to
// its content size, in one of two modes:
//
//   stretch  the slices share one texture held by a ScaleSpriteBatchNode
//            (the widget's child) and are scaled; anchored at (0, 0);
//   repeat   each slice has its own power-of-two texture with repeat
//            wrapping, is the widget's child, and tiles by enlarging its
//            texture rectangle; centred on its position.
//
// The slices are laid out on the first visit after the content size (or the
// slices) changed, and only while the slices the layout needs exist (a
// missing picture leaves its slice empty). Colour and opacity cascade to the
// slices (the batch node passes them on); the effects (grey, light, hue /
// saturation / lightness) go to the batch node, or in repeat mode to every
// slice, and a rebuild applies them again, as it does the colour. The
// widget's global z goes to its slices when it draws.
//
// The batch node and the slices are the widget's parts: getOwnChildren()
// leaves them out (scripts see only what they added).
//
// Ownership: the widget retains its slices and its batch node. Threads:
// frame-loop thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "src/widgets/SliceLayout.h"

namespace rpgcore {

class ScaleSpriteBatchNode;
class ScaleSpriteUnit;

class SlicedSprite : public engine::Node {
 public:
  ~SlicedSprite() override;

  bool isRepeat() const { return _repeat; }
  ScaleSpriteBatchNode* getBatchNode() const { return _batch; }
  // Slice i (see Slice9 and Slice3), null when it is missing.
  ScaleSpriteUnit* getSlice(int i) const;
  int getSliceCount() const { return int(_slices.size()); }
  // False when no slice could be made (every picture or frame missing).
  bool hasAnySlice() const;

  // The source picture's rectangle in its texture (zero when the slices are
  // separate pictures) and whether it is stored rotated.
  const engine::Rect& getSpriteRect() const { return _spriteRect; }
  bool isSpriteRectRotated() const { return _rotated; }
  // Size of the source picture, or of the slices put together.
  const engine::Size& getOriginalSize() const { return _originalSize; }
  // Sets the content size too.
  void setPreferredSize(const engine::Size& size);
  const engine::Size& getPreferredSize() const { return _preferredSize; }
  // The cap insets in force (left width, top height, centre width and height).
  const engine::Rect& getCapInsets() const { return _capInsets; }
  // Cuts again with these insets (zero: thirds) and keeps the content size.
  // Only a widget built from one picture region is cut again; the others'
  // insets follow from their slices.
  void setCapInsets(const engine::Rect& capInsets);

  void setContentSize(const engine::Size& size) override;
  void visit(engine::Renderer* renderer, const engine::Mat4& parentTransform,
             uint32_t parentFlags) override;

  // Passed on to every slice (and kept for slices made later).
  void setOpacityModifyRGB(bool on);
  bool isOpacityModifyRGB() const { return _opacityModifyRGB; }

  // The colour effects, with the shader sprite's rules: grey on or off;
  // light level 0..16 (8 turns light off); hue in degrees, saturation and
  // lightness in percent.
  void setGrey(bool on);
  bool isGrey() const;
  void setLight(int level);
  void setHSL(bool enable, int hue, int saturation, int lightness);
  // 0 none, 1 grey, 2 light, 3 HSL.
  int getEffectMode() const { return _effect.mode; }

  // Mirrors the drawn widget inside its content box.
  void setFlippedX(bool on);
  void setFlippedY(bool on);
  bool isFlippedX() const { return _flippedX; }
  bool isFlippedY() const { return _flippedY; }

  // True for the batch node and the slices.
  bool isPart(const engine::Node* node) const;
  // The children without the parts, in child order.
  std::vector<engine::Node*> getOwnChildren() const;

 protected:
  explicit SlicedSprite(int sliceCount);

  // Lays the slices out for the content size (only called while
  // hasLayoutSlices()).
  virtual void layoutSlices() = 0;
  virtual bool hasLayoutSlices() const = 0;
  // Cuts the region of a region build again with other insets.
  virtual void cutAgain(const engine::Rect& capInsets) = 0;

  // The widget `init` accepted, or null.
  template <class T, class Init>
  static T* initialised(T* widget, Init init) {
    return init(widget) ? widget : nullptr;
  }
  // The region a build from batch cuts: `given`, or the whole texture for a
  // zero rectangle. False (logged, naming `who`) without a batch node or texture.
  static bool regionOf(ScaleSpriteBatchNode* batch, const engine::Rect& given, engine::Rect& region,
                       const char* who);
  // True for a widget built from one region; otherwise false after a log
  // line saying `who` takes no other insets.
  bool canCutAgain(const char* who) const;

  // The three ways to build; each drops the old parts first and ends with
  // colour, opacity and effects applied again and a layout asked for.
  // From a region of a batch node's texture: slice i is rects[i] (rotated
  // as the region is). False without a batch node.
  bool buildFromRegion(ScaleSpriteBatchNode* batch, const engine::Rect& rect, bool rotated,
                       const engine::Rect* rects, const int* z);
  // From a sprite sheet: the property list at `path` and its picture (the
  // path's extension replaced by ".png"), slice i the frame named after the
  // path's file name without extension plus suffixes[i]. False when the
  // picture cannot be loaded.
  bool buildFromSheet(const std::string& path, const char* const* suffixes, const int* z);
  // From separate pictures base + suffixes[i], each its own repeating texture.
  void buildFromFiles(const std::string& base, const char* const* suffixes, const int* z);
  // The base name of slice pictures: `path` without the first of `order`
  // (tried in that order) it ends with, else without a trailing ".png".
  static std::string baseNameOf(const std::string& path, const char* const* order, int count);

  // The steps of a build: beginBuild drops the old parts; the slices are set
  // (setSlice); endBuild applies colour, opacity and effects again.
  void beginBuild();
  // Adopts the batch node of a stretch build (added as a child at endBuild);
  // false for null.
  bool adoptBatchNode(ScaleSpriteBatchNode* batch);
  // Slice i, added to the batch node (stretch) or to the widget (repeat) at z.
  void setSlice(int i, ScaleSpriteUnit* unit, int z);
  void endBuild();
  // Places slice i: stretch slices are anchored at (0, 0), repeat slices at
  // their centre; tiled slices take their texture rectangle. Flips mirror.
  void place(int i, const Placement& p);
  // The slices' own sizes, as built (zero for a missing one).
  engine::Size sliceSize(int i) const;

  bool _fromRegion = false;               // built from one region of a batch node's texture
  std::vector<ScaleSpriteUnit*> _slices;  // retained, null when missing
  std::vector<engine::Size> _sliceSizes;
  ScaleSpriteBatchNode* _batch = nullptr;  // retained
  bool _repeat = false;
  engine::Rect _spriteRect;
  bool _rotated = false;
  engine::Size _originalSize, _preferredSize;
  engine::Rect _capInsets;       // in force
  engine::Rect _capInsetsGiven;  // as given (zero: thirds)
  bool _positionsDirty = true;
  bool _opacityModifyRGB = true;
  bool _flippedX = false, _flippedY = false;
  float _partsGlobalZ = 0;  // the global z the parts were given last
  bool _partsZDirty = false;

 private:
  void applyEffect();
  // The effect the batch node or the slices have (the shader sprite's rules
  // followed here too), for the parts of a rebuild.
  struct Effect {
    int mode = 0;
    int light = 8;
    int hue = 0, saturation = 0, lightness = 0;
  };
  Effect _effect;
};

}  // namespace rpgcore
