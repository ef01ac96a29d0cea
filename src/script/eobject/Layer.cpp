// CLayer, CLayerColor, CLayerGradient and CScene.
#include "engine/scene/Layer.h"

#include "engine/base/Director.h"
#include "engine/scene/Scene.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Follower.h"

using engine::Color4B;
using engine::Layer;
using engine::LayerColor;
using engine::LayerGradient;
using engine::Scene;

namespace {

using BLayer = catalogue::Bind<ClassId::Layer, Layer>;
using BColor = catalogue::Bind<ClassId::LayerColor, LayerColor>;
using BGradient = catalogue::Bind<ClassId::LayerGradient, LayerGradient>;
using BScene = catalogue::Bind<ClassId::Scene, Scene>;

// Both offsets are optional and default to 0. With a layer set to (100, 50) and offsets 10 and -5,
// the attached node is placed at (110, 45). attachFollower only installs the hook; the placing is
// done when the hook runs.
const wrap::Method kLayerMethods[] = {
    BLayer::def<"SetAttachNode1", "O|ff->None", eobject::attachFollower, 0, 0>(),
};

const wrap::Method kLayerColorMethods[] = {
    BColor::def<"ChangeWidthAndHeight", "ff", &LayerColor::changeWidthAndHeight>(),
    BColor::def<"SetBlendFunc", "II",
                [](LayerColor* l, unsigned int src, unsigned int dst) {
                  l->setBlendFunc(engine::BlendFunc{src, dst});
                }>(),
    BColor::def<"GetBlendFunc", "->II", &LayerColor::getBlendFunc>(),
};

// Only a negative width or height is the window's (a missing one arrives as
// -1); 0 stays 0.
LayerColor* createLayerColor(unsigned char r, unsigned char g, unsigned char b, unsigned char a,
                             float w, float h) {
  // The window size is read at creation and handed on as plain numbers.
  engine::Size win = engine::Director::getInstance()->getWinSize();
  // Each side is decided by itself: in a 960 by 640 window, -1 and 100 give a layer of 960 by 100.
  if (w < 0) w = win.width;
  if (h < 0) h = win.height;
  return LayerColor::create(Color4B(r, g, b, a), w, h);
}

// No direction, (0, 0), points downwards.
LayerGradient* createLayerGradient(unsigned char r0, unsigned char g0, unsigned char b0,
                                   unsigned char a0, unsigned char r1, unsigned char g1,
                                   unsigned char b1, unsigned char a1, float x, float y) {
  // Only an exact zero in both parts is replaced, so (1, 0) stays a horizontal gradient.
  if (x == 0 && y == 0) y = -1;
  return LayerGradient::create(Color4B(r0, g0, b0, a0), Color4B(r1, g1, b1, a1),
                               engine::Vec2(x, y));
}

}  // namespace

RPG_BIND_CLASS(Layer, kLayerMethods, BLayer::init<[] { return Layer::create(); }>);
// The two defaults of -1 are what createLayerColor turns into the window's size. The four colour
// channels are required.
RPG_BIND_CLASS(LayerColor, kLayerColorMethods, BColor::init<createLayerColor, -1, -1>);
// No method table of its own is given here. The default direction (0, -1) equals what
// createLayerGradient makes of (0, 0).
RPG_BIND_SAME(LayerGradient, BGradient::init<createLayerGradient, 0, -1>);
RPG_BIND_SAME(Scene, BScene::init<[] { return Scene::create(); }>);
