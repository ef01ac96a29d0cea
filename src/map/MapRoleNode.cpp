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

}  // namespace rpgcore
