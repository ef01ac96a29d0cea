// A role that is an engine node: what the map's children must be to count as
// roles (addChild's mask check, removal from the registry). The 3D sprite is
// one; until it arrives scripts and tests use this plain one.
//
// The flying flag (scripts: SetIsFlying) lets the role ignore blocks.
// NOTE: main thread only.
#pragma once

#include "engine/scene/Node.h"
#include "src/map/MyMap.h"

namespace rpgcore {

class MapRoleNode : public engine::Node, public MapRole {
 public:
  // Autoreleased new role.
  static MapRoleNode* create();

  MapVec2 rolePosition() const override { return {_position.x, _position.y}; }
  bool isFlying() const override { return flying_; }
  void setIsFlying(bool flying) { flying_ = flying; }
  // Through MapHooks::roleOpacity (the node's script object's "SetOpacity").
  void callSetOpacity(int opacity) override;

 private:
  bool flying_ = false;
};

}  // namespace rpgcore
