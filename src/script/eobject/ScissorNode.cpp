// CScissorNode: a node that clips itself and its children to its box.
#include "src/widgets/ScissorNode.h"

#include "engine/base/Director.h"
#include "src/script/catalogue/Catalogue.h"

using rpgcore::ScissorNode;

namespace {

using B = catalogue::Bind<ClassId::ScissorNode, ScissorNode>;

const wrap::Method kScissorNodeMethods[] = {
    B::def<"SetEnabled", "B", &ScissorNode::setClippingEnabled>(),
    B::def<"IsEnabled", "->B", &ScissorNode::isClippingEnabled>(),
};

// Width and height of the box; a missing (-1) or negative one is the
// window's, as for colour layers. 0 stays 0: such a node draws nothing.
ScissorNode* createScissorNode(float w, float h) {
  engine::Size win = engine::Director::getInstance()->getWinSize();
  return ScissorNode::create(engine::Size(w < 0 ? win.width : w, h < 0 ? win.height : h));
}

}  // namespace

RPG_BIND_CLASS(ScissorNode, kScissorNodeMethods, B::init<createScissorNode, -1, -1>);
