// CScale9Sprite and CScale3Sprite: stretchable pictures for scripts. Their
// GetChildren and GetChildrenCount see only what a script added, never the
// widget's own slices and batch node.
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Children.h"
#include "src/script/eobject/SpriteInit.h"
#include "src/widgets/Scale3Sprite.h"
#include "src/widgets/Scale9Sprite.h"

using rpgcore::Scale3Sprite;
using rpgcore::Scale9Sprite;
using rpgcore::SlicedSprite;

namespace {

using B3 = catalogue::Bind<ClassId::Scale3Sprite, Scale3Sprite>;
using B9 = catalogue::Bind<ClassId::Scale9Sprite, Scale9Sprite>;

int ownChildrenCount(SlicedSprite* s) { return int(s->getOwnChildren().size()); }
PyObject* ownChildren(SlicedSprite* s) { return eobject::childrenTuple(s->getOwnChildren()); }

// Paths are str or bytes; the pixel format applies to the loads (-1: the
// default). `repeat`: nine (three) separate pictures tiled instead of a
// sprite sheet stretched.
Scale9Sprite* createScale9(std::string_view path, int format, bool repeat) {
  eobject::PixelFormatOverride override(format);
  return repeat ? Scale9Sprite::createWithRepeatFile(std::string(path))
                : Scale9Sprite::createWithPlist(std::string(path));
}
Scale9Sprite* createScale9Repeat(std::string_view path, int format) {
  return createScale9(path, format, true);
}
Scale3Sprite* createScale3(std::string_view path, bool horizontal, int format, bool repeat) {
  eobject::PixelFormatOverride override(format);
  return repeat ? Scale3Sprite::createWithRepeatFile(std::string(path), horizontal)
                : Scale3Sprite::createWithPlist(std::string(path), horizontal);
}
Scale3Sprite* createScale3Repeat(std::string_view path, bool horizontal, int format) {
  return createScale3(path, horizontal, format, true);
}

const wrap::Method kScale3Methods[] = {
    B3::staticDef<"CreateWithRepeatFile", "sB|i->new CScale3Sprite", createScale3Repeat, -1>(),
    B3::def<"GetChildrenCount", "->i", ownChildrenCount>(),
    B3::def<"GetChildren", "->CNode...", ownChildren>(),
    B3::def<"SetOpacityModifyRGB", "B", &SlicedSprite::setOpacityModifyRGB>(),
    B3::def<"IsOpacityModifyRGB", "->B", &SlicedSprite::isOpacityModifyRGB>(),
    B3::def<"SetGrey", "B", &SlicedSprite::setGrey>(),
    B3::def<"IsGrey", "->B", &SlicedSprite::isGrey>(),
    B3::def<"SetLight", "i", &SlicedSprite::setLight>(),
    B3::def<"IsFlippedX", "->B", &SlicedSprite::isFlippedX>(),
    B3::def<"IsFlippedY", "->B", &SlicedSprite::isFlippedY>(),
    B3::kwDef<"SetHSL", "B|iii", ",hue,saturation,bright", &SlicedSprite::setHSL, 0, 0, 0>(),
};

const wrap::Method kScale9Methods[] = {
    B9::staticDef<"CreateWithRepeatFile", "s|i->new CScale9Sprite", createScale9Repeat, -1>(),
    B9::def<"GetChildrenCount", "->i", ownChildrenCount>(),
    B9::def<"GetChildren", "->CNode...", ownChildren>(),
    B9::def<"SetOpacityModifyRGB", "B", &SlicedSprite::setOpacityModifyRGB>(),
    B9::def<"IsOpacityModifyRGB", "->B", &SlicedSprite::isOpacityModifyRGB>(),
    B9::def<"SetGrey", "B", &SlicedSprite::setGrey>(),
    B9::def<"IsGrey", "->B", &SlicedSprite::isGrey>(),
    B9::def<"SetLight", "i", &SlicedSprite::setLight>(),
    B9::def<"IsFlippedX", "->B", &SlicedSprite::isFlippedX>(),
    B9::def<"IsFlippedY", "->B", &SlicedSprite::isFlippedY>(),
    B9::kwDef<"SetHSL", "B|iii", ",hue,saturation,bright", &SlicedSprite::setHSL, 0, 0, 0>(),
};

}  // namespace

// Constructors: (sheet or picture path, horizontal for three slices, pixel
// format = -1, repeat = 0): a property-list sheet stretched, or with repeat
// on the separate pictures tiled.
RPG_BIND_CLASS(Scale3Sprite, kScale3Methods, B3::init<createScale3, -1, 0>);
RPG_BIND_CLASS(Scale9Sprite, kScale9Methods, B9::init<createScale9, -1, 0>);
