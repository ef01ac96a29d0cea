// Scripts' animated sprites as map roles.
#include "src/map/bind/MapSprite2D.h"

#include "src/script/eobject/Sprite2DMaker.h"

namespace rpgcore {

MapSprite2D* MapSprite2D::create() {
  auto* s = new MapSprite2D();
  s->autorelease();
  return s;
}

void installMapSprites() {
  eobject::setSprite2DMaker([]() -> Sprite2D* { return MapSprite2D::create(); });
}

}  // namespace rpgcore
