// CSprite and CSpriteBatchNode: pictures from files, textures and sheet frames.
#include "engine/sprite/Sprite.h"

#include <string>

#include "engine/sprite/SpriteBatchNode.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/SpriteInit.h"

using engine::Rect;
using engine::Sprite;
using engine::SpriteBatchNode;
using engine::SpriteFrame;
using engine::Texture2D;
using wrap::Required;

namespace eobject {

// Constructor and destructor bracket one load. The default alpha pixel format is a static setting
// of Texture2D, shared by every load, so an override must be a local in the scope of its load;
// nested ones unwind in reverse order, each putting back what it found.
PixelFormatOverride::PixelFormatOverride(int format) {
  if (format < 0) return;
  active_ = true;
  // Read before the write below; the other way round, saved_ would hold the override and the
  // destructor would make it permanent.
  saved_ = Texture2D::getDefaultAlphaPixelFormat();
  Texture2D::setDefaultAlphaPixelFormat(static_cast<Texture2D::PixelFormat>(format));
}

PixelFormatOverride::~PixelFormatOverride() {
  // Without this test a negative format would end by installing saved_'s initial value, DEFAULT,
  // over whatever default was in force.
  if (active_) Texture2D::setDefaultAlphaPixelFormat(saved_);
}

bool initSpriteWithFile(Sprite* sprite, std::string_view file, int format, float x, float y,
                        float w, float h) {
  // The override must be a named local: it then lives until initWithFile has returned. An unnamed
  // temporary would be destroyed at the end of its own statement, before the load.
  PixelFormatOverride override(format);
  return sprite->initWithFile(std::string(file), Rect(x, y, w, h));
}

// The flag comes before the rectangle here, though the engine takes it last, so a script can give
// (texture, True) alone and leave the rectangle at its four zeros.
bool initSpriteWithTexture(Sprite* sprite, Texture2D* texture, bool rotated, float x, float y,
                           float w, float h) {
  return sprite->initWithTexture(texture, Rect(x, y, w, h), rotated);
}

bool initSpriteWithFrame(Sprite* sprite, SpriteFrame* frame) {
  return sprite->initWithSpriteFrame(frame);
}

bool initSpriteWithFrameName(Sprite* sprite, std::string_view name) {
  return sprite->initWithSpriteFrameName(std::string(name));
}

}  // namespace eobject

namespace {

using namespace eobject;
using B = catalogue::Bind<ClassId::Sprite, Sprite>;
using BBatch = catalogue::Bind<ClassId::SpriteBatchNode, SpriteBatchNode>;

// The creators run the same initialisers that the Init methods bind, so both forms take the same
// arguments and fail in the same cases.
Sprite* createWithFile(std::string_view file, int format, float x, float y, float w, float h) {
  return createSprite<Sprite>(initSpriteWithFile, file, format, x, y, w, h);
}
Sprite* createWithTexture(Required<Texture2D> texture, bool rotated, float x, float y, float w,
                          float h) {
  return createSprite<Sprite>(initSpriteWithTexture, texture.object, rotated, x, y, w, h);
}
Sprite* createWithFrame(Required<SpriteFrame> frame) {
  return createSprite<Sprite>(initSpriteWithFrame, frame.object);
}
Sprite* createWithFrameName(std::string_view name) {
  return createSprite<Sprite>(initSpriteWithFrameName, name);
}

// A null texture leaves the sprite with the picture it has.
void setTexture(Sprite* sprite, Texture2D* texture) {
  if (texture) sprite->setTexture(texture);
}

// A null frame is ignored in the same way.
void setSpriteFrame(Sprite* sprite, SpriteFrame* frame) {
  if (frame) sprite->setSpriteFrame(frame);
}

// Arguments after the bar are optional, and the trailing template values are their defaults in
// order: CreateWithFile with only a name runs with format -1 and the rectangle 0, 0, 0, 0. A
// change to a signature string needs the matching change in the defaults and the function's
// parameters.
const wrap::Method kSpriteMethods[] = {
    B::staticDef<"CreateWithFile", "s|iffff->new CSprite", createWithFile, -1, 0, 0, 0, 0>(),
    B::staticDef<"CreateWithTexture", "O|Bffff->new CSprite", createWithTexture, false, 0, 0, 0,
                 0>(),
    B::staticDef<"CreateWithSpriteFrame", "O->new CSprite", createWithFrame>(),
    B::staticDef<"CreateWithSpriteFrameName", "s->new CSprite", createWithFrameName>(),
    B::def<"InitWithFile", "s|iffff->B", initSpriteWithFile, -1, 0, 0, 0, 0>(),
    B::def<"InitWithTexture", "O|Bffff->B", initSpriteWithTexture, false, 0, 0, 0, 0>(),
    B::def<"InitWithSpriteFrame", "O->B", initSpriteWithFrame>(),
    B::def<"InitWithSpriteFrameName", "s->B", initSpriteWithFrameName>(),
    B::def<"SetBlendFunc", "II",
           [](Sprite* s, unsigned int src, unsigned int dst) {
             s->setBlendFunc(engine::BlendFunc{src, dst});
           }>(),
    B::def<"GetBlendFunc", "->II", &Sprite::getBlendFunc>(),
    B::def<"SetTexture", "O", setTexture>(),
    B::def<"GetTexture", "->CTexture2D", &Sprite::getTexture>(),
    B::def<"SetTextureRect", "ffff",
           [](Sprite* s, float x, float y, float w, float h) {
             s->setTextureRect(Rect(x, y, w, h));
           }>(),
    B::def<"GetTextureRect", "->ffff", &Sprite::getTextureRect>(),
    B::def<"SetSpriteFrame", "O", setSpriteFrame>(),
    B::def<"SetFlippedX", "B", &Sprite::setFlippedX>(),
    B::def<"IsFlippedX", "->B", &Sprite::isFlippedX>(),
    B::def<"SetFlippedY", "B", &Sprite::setFlippedY>(),
    B::def<"IsFlippedY", "->B", &Sprite::isFlippedY>(),
    B::def<"GetSourceColorRect", "->ffff", &Sprite::getSourceColorRect>(),
    B::def<"SetFixStrechTexel", "|B", &Sprite::setFixStretchTexel, true>(),
    B::def<"SetForce3DQueue", "B", &Sprite::setForce3DQueue>(),
};

const wrap::Method kBatchMethods[] = {
    BBatch::def<"GetTexture", "->CTexture2D", &SpriteBatchNode::getTexture>(),
    BBatch::def<"SetTexture", "O", &SpriteBatchNode::setTexture>(),
};

// Image file, capacity (negative: 29), pixel format.
SpriteBatchNode* createBatch(std::string_view file, int capacity, int format) {
  PixelFormatOverride override(format);
  return SpriteBatchNode::create(std::string(file), capacity);
}

}  // namespace

// The script constructor takes no arguments and gives a bare sprite; an Init method can set its
// picture afterwards.
RPG_BIND_CLASS(Sprite, kSpriteMethods, B::init<[] { return Sprite::create(); }>);
// The two values after createBatch are the defaults of its last two parameters, so only the file
// name is required.
RPG_BIND_CLASS(SpriteBatchNode, kBatchMethods,
               BBatch::init<createBatch, SpriteBatchNode::kDefaultCapacity, -1>);
