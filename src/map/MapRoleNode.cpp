// Roles as engine nodes.
#include "src/map/MapRoleNode.h"

#include "src/map/MapHooks.h"

namespace rpgcore {

MapRoleNode* MapRoleNode::create() {
  auto* role = new MapRoleNode();
  role->autorelease();
  return role;
}

void MapRoleNode::callSetOpacity(int opacity) {
  if (auto hook = MapHookSeam::get().roleOpacity) hook(this, opacity);
}

void MapRoleNode::callSetOrientation(int facing) {
  // A script object without a method of its own keeps the facing here.
  setOrientation(facing);
  if (auto hook = MapHookSeam::get().roleOrientation) hook(this, facing);
}

void MapRoleNode::callWalkEnd(bool stopped) {
  if (auto hook = MapHookSeam::get().roleWalkEnd) hook(this, stopped);
}

}  // namespace rpgcore
