// CShaderSprite: a sprite with grey, light, hue/saturation/lightness and blur.
#include "engine/sprite/ShaderSprite.h"

#include "engine/textures/SpriteFrame.h"
#include "engine/textures/Texture2D.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/SpriteInit.h"

using engine::ShaderSprite;
using engine::SpriteFrame;
using engine::Texture2D;
using wrap::Required;

namespace {

using namespace eobject;
using B = catalogue::Bind<ClassId::ShaderSprite, ShaderSprite>;

// The sprite's three creators, with this class's own type.
ShaderSprite* createWithFile(std::string_view file, int format, float x, float y, float w,
                             float h) {
  // The template argument sets the class created, while the init function passed first says how to
  // fill it. The values after it must keep that function's order. A script call with only a path
  // arrives with format -1 and x, y, w and h all 0, from the defaults in the table below.
  return createSprite<ShaderSprite>(initSpriteWithFile, file, format, x, y, w, h);
}
// Here the rotated flag takes the place the pixel format has in the file variant, ahead of the
// rectangle. It defaults to false.
ShaderSprite* createWithTexture(Required<Texture2D> texture, bool rotated, float x, float y,
                                float w, float h) {
  return createSprite<ShaderSprite>(initSpriteWithTexture, texture.object, rotated, x, y, w, h);
}
// Takes no rectangle or other options, so its table entry has no defaults.
ShaderSprite* createWithFrame(Required<SpriteFrame> frame) {
  return createSprite<ShaderSprite>(initSpriteWithFrame, frame.object);
}

// Missing radius: 0 (the blur program with no blur); missing hue,
// saturation and lightness: 0.
const wrap::Method kShaderSpriteMethods[] = {
    B::staticDef<"CreateWithFile", "s|iffff->new CShaderSprite", createWithFile, -1, 0, 0, 0, 0>(),
    B::staticDef<"CreateWithTexture", "O|Bffff->new CShaderSprite", createWithTexture, false, 0, 0,
                 0, 0>(),
    B::staticDef<"CreateWithSpriteFrame", "O->new CShaderSprite", createWithFrame>(),
    B::def<"SetGrey", "B", &ShaderSprite::setGrey>(),
    B::def<"IsGrey", "->B", &ShaderSprite::isGrey>(),
    B::def<"SetLight", "i", &ShaderSprite::setLight>(),
    B::kwDef<"SetBlur", "B|f", ",blurRadius", &ShaderSprite::setBlur, 0>(),
    B::kwDef<"SetHSL", "B|iii", ",hue,saturation,bright", &ShaderSprite::setHSL, 0, 0, 0>(),
};

}  // namespace

// The constructor accepts no arguments and uses the class's own create. Sprites from a file,
// texture or frame come from the three static methods instead.
RPG_BIND_CLASS(ShaderSprite, kShaderSpriteMethods, B::init<[] { return ShaderSprite::create(); }>);
