// Roles that are engine nodes: what the map's children must be to count as
// roles (addChild's mask check, removal from the registry) and what role
// movement drives.
//
// NodeRole<N> makes a role of any node kind N: the node's position, draw
// order and 3D depth, and the role's script calls ("SetOpacity",
// "SetOrientation", "WalkEnd") through MapHooks; the kind says whether it
// flies. MapRoleNode is the plain one, for tools, tests and the command;
// scripts' roles are their sprites (the script side's MapSprite2D).
// NOTE: main thread only.
#pragma once

#include "engine/scene/Node.h"
#include "src/map/MapHooks.h"
#include "src/map/MyMap.h"

namespace rpgcore {

template <class N>
class NodeRole : public N, public MapRole {
 public:
  MapVec2 rolePosition() const override { return {this->_position.x, this->_position.y}; }
  // Through MapHooks::roleOpacity (the node's script object's "SetOpacity").
  void callSetOpacity(int opacity) override {
    if (auto hook = MapHookSeam::get().roleOpacity) hook(this, opacity);
  }

  void setRolePosition(MapVec2 p) override { this->setPosition(engine::Vec2(p.x, p.y)); }
  void setRoleZOrder(int z) override { this->setLocalZOrder(z); }
  void setRoleDepth(float z) override { this->setPositionZ(z); }
  // Remembers the facing, then MapHooks::roleOrientation.
  void callSetOrientation(int facing) override {
    setOrientation(facing);
    if (auto hook = MapHookSeam::get().roleOrientation) hook(this, facing);
  }
  void callWalkEnd(bool stopped) override {
    if (auto hook = MapHookSeam::get().roleWalkEnd) hook(this, stopped);
  }
  bool hasScriptObject() const override { return this->getPyObjectRaw() != nullptr; }
  void retainRole() override { this->retain(); }
  void releaseRole() override { this->release(); }

  // The last facing movement gave the role (0..31), 0 before any.
  int orientation() const { return orientation_; }
  void setOrientation(int facing) { orientation_ = facing & 31; }

 private:
  int orientation_ = 0;
};

class MapRoleNode : public NodeRole<engine::Node> {
 public:
  // Autoreleased new role.
  static MapRoleNode* create();

  // Flying roles ignore blocks.
  bool isFlying() const override { return flying_; }
  void setIsFlying(bool flying) { flying_ = flying; }

 private:
  bool flying_ = false;
};

}  // namespace rpgcore
