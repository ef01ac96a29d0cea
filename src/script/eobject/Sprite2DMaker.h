// What scripts' CSprite2D objects are made as: a plain Sprite2D unless
// another module makes its own kind of them (the map module makes sprites
// that are roles on its maps).
// Frame-loop thread.
#pragma once

namespace rpgcore {
class Sprite2D;
}

namespace eobject {

// An autoreleased new sprite without animations or picture.
using Sprite2DMaker = rpgcore::Sprite2D* (*)();
// nullptr puts the plain Sprite2D back.
void setSprite2DMaker(Sprite2DMaker maker);

}  // namespace eobject
