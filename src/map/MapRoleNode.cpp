// The plain role node.
#include "src/map/MapRoleNode.h"

namespace rpgcore {

MapRoleNode* MapRoleNode::create() {
  auto* role = new MapRoleNode();
  role->autorelease();
  return role;
}

}  // namespace rpgcore
