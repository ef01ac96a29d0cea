// A role that is an engine node: what the map's children must be to count as
// roles (addChild's mask check, removal from the registry) and what role
// movement drives. The 3D sprite and the animated sprite become roles the
// same way; until they arrive scripts and tests use this plain one
// (EMap.CMapRole).
//
// The flying flag (scripts: SetIsFlying) lets the role ignore blocks. The
// role's script object hears "SetOpacity", "SetOrientation" and "WalkEnd"
// through MapHooks.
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

  void setRolePosition(MapVec2 p) override { engine::Node::setPosition(p.x, p.y); }
  void setRoleZOrder(int z) override { setLocalZOrder(z); }
  void setRoleDepth(float z) override { setPositionZ(z); }
  // Remembers the facing, then MapHooks::roleOrientation.
  void callSetOrientation(int facing) override;
  void callWalkEnd(bool stopped) override;
  bool hasScriptObject() const override { return getPyObjectRaw() != nullptr; }
  void retainRole() override { retain(); }
  void releaseRole() override { release(); }

  // The last facing movement gave the role (0..31), 0 before any.
  int orientation() const { return orientation_; }
  void setOrientation(int facing) { orientation_ = facing & 31; }

 private:
  bool flying_ = false;
  int orientation_ = 0;
};

}  // namespace rpgcore
