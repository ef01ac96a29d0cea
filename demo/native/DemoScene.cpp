// The native demo scene (see DemoApp.h).
#include "demo/native/DemoApp.h"

#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/events/Touch.h"
#include "engine/files/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/SpriteFrame.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"

namespace demo {

using namespace engine;

namespace {

// Builds the demo's scene and starts it when the application has launched. The launch hook first
// sets a design resolution, then adds the game directory to the search paths, and only then builds
// the scene, because the build loads pictures and reads the window size. A scene that can't be
// built comes back as null, and the launch then reports false. Once the scene runs, its touch and
// key listeners drive the walker and the exit, while the background hooks stop and restart the
// animation.
Sprite* spriteFromFrame(const std::string& name) {
  SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
  if (!frame) {
    logError("ERROR: demo: no sprite frame %s", name.c_str());
    return nullptr;
  }
  return Sprite::createWithTexture(frame->getTexture(), frame->getRect(), frame->isRotated());
}

}  // namespace

// Both picture files are loaded and both sheet sprites made before the scene exists, so every
// failing path returns null without leaving a half-built scene.
Scene* createDemoScene() {
  Texture2D* heroTexture = TextureCache::getInstance()->addImage("assets/hero.png");
  if (!heroTexture ||
      !SpriteFrameCache::getInstance()->addSpriteFramesWithFile("assets/sheet.plist")) {
    logError("ERROR: demo: the demo pictures are missing (assets/hero.png, assets/sheet.plist)");
    return nullptr;
  }
  Sprite* star = spriteFromFrame("star.png");
  Sprite* gem = spriteFromFrame("gem.png");
  // Tested after both lookups, so two missing frames give two log lines rather than one.
  if (!star || !gem) return nullptr;

  Scene* scene = Scene::create();
  const Size size = Director::getInstance()->getWinSize();

  // Sky: deep blue at the top to dusk purple at the bottom.
  scene->addChild(LayerGradient::create(Color4B(20, 40, 110, 255), Color4B(110, 50, 120, 255)), 0);

  // Ground band: translucent green over the sky's lower part.
  auto* ground = LayerColor::create(Color4B(40, 160, 80, 160), size.width, size.height * 0.35f);
  // With a window height of 640 the band is 224 high: the walker's position at y 140 lies within
  // it, the standing hero's at 320 above it.
  ground->setPosition(0, 0);
  scene->addChild(ground, 1);

  auto* actors = Layer::create();
  scene->addChild(actors, 2);

  auto* standing = Sprite::createWithTexture(heroTexture);
  standing->setPosition(200, 320);
  standing->setScale(3);
  actors->addChild(standing);

  auto* walker = Sprite::createWithTexture(heroTexture);
  walker->setPosition(300, 140);
  walker->setScale(2);
  // Holds the walker as a plain pointer and is copied into the touch listener and its CallFunc, so
  // the walker must outlive them. The moves are relative: from x 300 it goes to 900 and back in
  // four seconds, and after a tap it patrols from the tapped point.
  auto patrol = [walker] {
    walker->runAction(RepeatForever::create(Sequence::createWithTwoActions(
        MoveBy::create(2.0f, Vec2(600, 0)), MoveBy::create(2.0f, Vec2(-600, 0)))));
  };
  patrol();
  actors->addChild(walker);

  // A tap (the mouse in a window) sends the walker there, then it patrols on.
  auto* touch = EventListenerTouchOneByOne::create();
  touch->onTouchBegan = [](Touch*, Event*) { return true; };
  touch->onTouchEnded = [walker, patrol](Touch* t, Event*) {
    // The patrol must go first, or its moves would mix with the MoveTo. This also drops a walk
    // still under way from an earlier tap, together with its pending patrol call, so two patrols
    // never run at once.
    walker->stopAllActions();
    walker->runAction(Sequence::createWithTwoActions(MoveTo::create(0.4f, t->getLocation()),
                                                     CallFunc::create(patrol)));
  };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch,
                                                                                        actors);
  // Back (Esc) ends the demo through the director's quit path.
  auto* keys = EventListenerKeyboard::create();
  keys->onKeyPressed = [](EventKeyboard* e) {
    if (e->keyCode == 4) Director::getInstance()->end();
  };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys,
                                                                                        actors);

  star->setPosition(800, 480);
  star->setScale(2);
  // One turn in four seconds is 90 degrees a second.
  star->runAction(RepeatForever::create(RotateBy::create(4.0f, 360.0f)));
  actors->addChild(star);

  gem->setPosition(950, 480);
  gem->setScale(2);
  actors->addChild(gem);
  return scene;
}

bool DemoApplication::applicationDidFinishLaunching() {
  Director* director = Director::getInstance();
  GLView* view = director->getOpenGLView();
  if (view) {
    const Size frame = view->getFrameSize();
    // A 1920 x 1080 frame takes the landscape size; a square one falls to the portrait branch.
    if (frame.width > frame.height)
      view->setDesignResolutionSize(1136, 640, ResolutionPolicy::FIXED_HEIGHT);
    else
      view->setDesignResolutionSize(640, 1136, ResolutionPolicy::FIXED_WIDTH);
    director->updateViewport();
  }
  if (!_gameDir.empty()) FileUtils::getInstance()->addSearchPath(_gameDir, true);
  Scene* scene = createDemoScene();
  if (!scene) return false;
  director->runWithScene(scene);
  return true;
}

void DemoApplication::applicationDidEnterBackground() { Director::getInstance()->stopAnimation(); }

void DemoApplication::applicationWillEnterForeground() {
  Director::getInstance()->startAnimation();
}

}  // namespace demo
