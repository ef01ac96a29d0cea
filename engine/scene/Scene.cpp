// Scene: a window-sized root.
#include "engine/scene/Scene.h"

#include "engine/base/Director.h"

namespace engine {

// Sizes a root node from the director's window size, read once in the constructor, before create()
// autoreleases it.
Scene* Scene::create() {
  auto* s = new Scene();
  s->autorelease();
  return s;
}

Scene::Scene() {
  _ignoreAnchorPointForPosition = true;
  setAnchorPoint(Vec2(0.5f, 0.5f));
  setContentSize(Director::getInstance()->getWinSize());
}

}  // namespace engine
