// Scripts' animated sprites as map roles: every CSprite2D a script makes is
// a MapSprite2D, so it can be a hero, walk, follow and fly on a map
// (SetIsFlying is the sprite's own flag) and hears "SetOrientation",
// "SetOpacity" and "WalkEnd" on its script object.
//
// A flat sprite keeps its depth: the 3D depth movement gives walking roles
// (thousands of units) would put it outside the camera's view; its draw
// order among the map's children (lower on the map, drawn later) does the
// work.
// NOTE: main thread only.
#pragma once

#include "src/map/MapRoleNode.h"
#include "src/sprite/Sprite2D.h"

namespace rpgcore {

class MapSprite2D : public NodeRole<Sprite2D> {
 public:
  // Autoreleased, without animations or picture (as Sprite2D::create).
  static MapSprite2D* create();

  bool isFlying() const override { return Sprite2D::isFlying(); }
  void setRoleDepth(float) override {}
};

// Makes scripts' CSprite2D objects MapSprite2D (start-up, with the map's
// script hooks).
void installMapSprites();

}  // namespace rpgcore
