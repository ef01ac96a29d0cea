// CNode: the node tree, transforms, depth, colour, touch and timers.
#include "engine/scene/Node.h"

#include "engine/actions/Action.h"
#include "engine/base/Director.h"
#include "engine/events/Touch.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/TimerScriptHandler.h"

using engine::Action;
using engine::Node;
using engine::Touch;
using engine::Vec2;
using engine::Vec3;
using wrap::Required;

namespace {

using B = catalogue::Bind<ClassId::Node, Node>;

// Adds `child` under `parent` with the rules scripts rely on: z 0 keeps the
// child's own z; a negative tag means no tag; a parent with a global z hands
// it down to a child that has none.
void addChildAs(Node* parent, Node* child, int z, int tag) {
  // An explicit z of 0 cannot be told from a missing one, as 0 is also the default in the method
  // table. A child whose own z is 5 therefore stays at 5 after AddChild(child, 0).
  if (z != 0) {
    // Tag 0 is a valid tag; only negative values select the call without one.
    if (tag >= 0)
      parent->addChild(child, z, tag);
    else
      parent->addChild(child, z);
  } else {
    parent->addChild(child, child->getLocalZOrder());
    // The call above carries no tag, so a given one is set separately; otherwise the child's tag
    // is not touched here.
    if (tag >= 0) child->setTag(tag);
  }
  // Comes after the adding and reaches the child's descendants too. With a parent at 3, a child at
  // 0 is set to 3 with everything below it, while a child at 2 keeps its value.
  if (parent->getGlobalZOrder() != 0 && child->getGlobalZOrder() == 0) {
    child->setGlobalZRecursive(parent->getGlobalZOrder());
  }
}

// The tag arrives as "I": -1 and every value above INT_MAX mean "no tag".
void setParent(Node* node, Node* parent, int z, unsigned int tag) {
  node->retain();  // removing from the parent must not end the node
  // There is no test for the new parent being the old one: the node is then taken out with cleanup
  // and added again.
  if (node->getParent()) node->removeFromParentAndCleanup(true);
  // A null parent means detaching only. The default tag -1 arrives as 4294967295, and the cast
  // turns it back into -1, which addChildAs reads as no tag.
  if (parent) addChildAs(parent, node, z, static_cast<int>(tag));
  // Balances the retain above. For a node that was only detached this may be the last reference,
  // so it must not be used after this line.
  node->release();
}

// Required refuses a missing child, whereas SetParent accepts a missing parent as a request to
// detach. The tag is cast back to a signed number as in setParent.
void addChild(Node* node, Required<Node> child, int z, unsigned int tag) {
  addChildAs(node, child, z, static_cast<int>(tag));
}

// A null child is ignored without an error.
void removeChild(Node* node, Node* child, bool cleanup) {
  if (child) node->removeChild(child, cleanup);
}

// Takes the raw script object instead of a converted pointer, because that same object is returned
// to the script.
PyObject* runAction(wrap::Self<Node> self, PyObject* actionArg) {
  Action* action;
  // On a wrong type argAs has already set the exception, so null is returned as it is.
  if (!wrap::argAs<Action>(actionArg, &action, wrap::kArgName<Action>)) return nullptr;
  // No action at all is an error here, unlike in StopAction, which ignores it. Without this test a
  // null pointer would reach the engine.
  if (!action) return wrap::failRequired("RunAction", wrap::kArgName<Action>);
  self->runAction(action);
  // The caller receives a new reference to the object it passed in, so the result is the same
  // script object and not a second wrapper.
  return Py_NewRef(actionArg);
}

// Null is ignored, so a script can stop an action it no longer holds without testing first.
void stopAction(Node* node, Action* action) {
  if (action) node->stopAction(action);
}

// Returns a tuple made at the time of the call; later changes to the node's children do not show
// in it.
PyObject* getChildren(Node* node) {
  const auto& children = node->getChildren();
  // The tuple's size is fixed here, so the list must not change while the wrappers are made.
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(children.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < children.size(); ++i) {
    PyObject* w = wrap::wrapperFor(children[i], &PY_NodeType);
    // A half-filled tuple can be released like any other: the slots not yet set are null and are
    // skipped, and the wrappers already stored are released with it.
    if (!w) {
      Py_DECREF(tuple);
      return nullptr;
    }
    // The macro takes over the reference to w, so there is no release after it.
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), w);
  }
  return tuple;
}

// A parent waiting for its deferred deletion counts as none.
Node* parentOf(Node* node) {
  Node* parent = node->getParent();
  // The test for null has to come first, as pendingDelete is read through the pointer.
  return parent && !parent->pendingDelete ? parent : nullptr;
}

// A child that belongs to another parent, or to none, is left alone without an error.
void reorderChild(Node* node, Node* child, int z) {
  if (child && child->getParent() == node) node->reorderChild(child, z);
}

// A z scale of 0 means "not given", which is also the table's default. SetScale(2, 3) thus makes
// no call for the z scale, and a script cannot set it to 0 through this method.
void setScale(Node* node, float sx, float sy, float sz) {
  node->setScale(sx, sy);
  if (sz != 0) node->setScaleZ(sz);
}

std::tuple<float, float, float> pos3D(Node* node) {
  return {node->getPosition().x, node->getPosition().y, node->getPositionZ()};
}

// Takes two engine calls, so anything that reacts to setPosition runs while the old z is still in
// place.
void setPos3D(Node* node, float x, float y, float z) {
  node->setPosition(x, y);
  node->setPositionZ(z);
}

// A kept touch that has ended is no touch: the conversion gives None.
template <Vec2 (Node::*convert)(const Touch*) const>
PyObject* convertTouch(Node* node, Touch* touch) {
  // The conversion is a template argument, so one function serves both touch methods in the table.
  // Scripts must expect None as well as a pair of floats.
  if (!touch) Py_RETURN_NONE;
  Vec2 p = (node->*convert)(touch);
  return Py_BuildValue("ff", p.x, p.y);
}

// Draws the node and what lies below it outside the normal scene pass, starting from a default
// matrix instead of a parent's transform. Without a director there is no renderer, and the call
// does nothing.
void visit(Node* node) {
  if (engine::Director* d = engine::Director::peekInstance())
    node->visit(d->getRenderer(), engine::Mat4(), 0);
}

// The mask scripts read is the index of its lowest bit among 0..8, 9 for none.
unsigned int cameraMaskIndex(Node* node) {
  unsigned mask = node->getCameraMask();
  // The lowest set bit wins: mask 6 has bits 1 and 2 and reads as 1. A mask with only bits above 8
  // reads as 9, the same as an empty one.
  for (unsigned bit = 0; bit <= 8; ++bit) {
    if (mask & (1u << bit)) return bit;
  }
  return 9;
}

// The index's low 8 bits select the bit; indices 32 and above give no mask.
void setCameraMaskIndex(Node* node, unsigned int index, bool children) {
  // Higher bits of the index are dropped first, so 257 selects bit 1, giving mask 2.
  unsigned bit = index & 0xFF;
  // The test keeps the shift below the width of the type; shifting a 32-bit value by 32 or more is
  // undefined.
  uint32_t mask = bit < 32 ? (1u << bit) : 0;
  // The engine's mask has 16 bits, so indices 16 to 31 also end as an empty mask. Index 3 becomes
  // mask 8, which cameraMaskIndex reads back as 3.
  node->setCameraMask(static_cast<uint16_t>(mask & 0xFFFF), children);
}

// Methods with special rules go through the functions above; the others call the engine directly.
// SetParent and AddChild default to z 0 and tag -1, the two values addChildAs treats as not given,
// so these defaults and its tests must change together. SetCameraMask includes the children unless
// told otherwise.
const wrap::Method kNodeMethods[] = {
    B::def<"SetParent", "O|iI", setParent, 0, -1>(),
    B::def<"AddChild", "O|iI", addChild, 0, -1>(),
    B::def<"GetChildByTag", "i->CNode", &Node::getChildByTag>(),
    B::def<"RemoveChild", "OB", removeChild>(),
    B::def<"RemoveChildByTag", "iB",
           [](Node* n, int tag, bool cleanup) { n->removeChildByTag(tag, cleanup); }>(),
    B::def<"GetActionByTag", "i->CAction", &Node::getActionByTag>(),
    B::def<"RunAction", "O->CAction", runAction>(),
    B::def<"StopAction", "O", stopAction>(),
    B::def<"StopAllActions", "", &Node::stopAllActions>(),
    B::def<"Pause", "", &Node::pause>(),
    B::def<"Resume", "", &Node::resume>(),
    B::def<"GetActionsCount", "->i",
           [](Node* n) { return static_cast<int>(n->getNumberOfRunningActions()); }>(),
    B::def<"GetChildrenCount", "->i",
           [](Node* n) { return static_cast<int>(n->getChildrenCount()); }>(),
    B::def<"GetChildren", "->CNode...", getChildren>(),
    B::defAs<"GetParent", "getParent", "->CNode", parentOf>(),
    B::def<"ReorderChild", "Oi", reorderChild>(),
    B::def<"RemoveAllChildrenWithCleanup", "",
           [](Node* n) { n->removeAllChildrenWithCleanup(true); }>(),
    B::def<"IgnoreAnchorPointForPosition", "B", &Node::setIgnoreAnchorPointForPosition>(),
    B::def<"IsIgnoreAnchorPointForPosition", "->B", &Node::isIgnoreAnchorPointForPosition>(),
    B::def<"SetVisible", "B", &Node::setVisible>(),
    B::def<"IsVisible", "->B", &Node::isVisible>(),
    B::def<"ResetZ", "|i", &Node::resetLocalZOrder, 0>(),
    B::def<"SetGlobalZRecursive", "f", &Node::setGlobalZRecursive>(),
    B::def<"SetZ", "i", &Node::setLocalZOrder>(),
    B::def<"GetZ", "->i", &Node::getLocalZOrder>(),
    B::def<"SetGlobalZ", "f", &Node::setGlobalZOrder>(),
    B::def<"GetGlobalZ", "->f", &Node::getGlobalZOrder>(),
    B::def<"SetGLZ", "f", &Node::setPositionZ>(),
    B::def<"GetGLZ", "->f", &Node::getPositionZ>(),
    B::def<"SetScaleX", "f", &Node::setScaleX>(),
    B::def<"SetScaleY", "f", &Node::setScaleY>(),
    B::def<"SetScale", "ff|f", setScale, 0>(),
    B::def<"GetScale", "->ff",
           [](Node* n) { return std::make_tuple(n->getScaleX(), n->getScaleY()); }>(),
    B::def<"SetRotation", "f", &Node::setRotation>(),
    B::def<"GetRotation", "->f", &Node::getRotation>(),
    B::def<"SetRotation3D", "fff",
           [](Node* n, float x, float y, float z) { n->setRotation3D(Vec3(x, y, z)); }>(),
    B::def<"GetRotation3D", "->fff", &Node::getRotation3D>(),
    B::def<"SetPos", "ff", [](Node* n, float x, float y) { n->setPosition(x, y); }>(),
    B::def<"GetPos", "->ff", &Node::getPosition>(),
    B::def<"GetPos3D", "->fff", pos3D>(),
    B::def<"SetPos3D", "fff", setPos3D>(),
    B::def<"SetPosZ", "f", &Node::setPositionZ>(),
    B::def<"SetAnchorPoint", "ff",
           [](Node* n, float x, float y) { n->setAnchorPoint(Vec2(x, y)); }>(),
    B::def<"GetAnchorPoint", "->ff", &Node::getAnchorPoint>(),
    B::def<"SetContentSize", "ff",
           [](Node* n, float w, float h) { n->setContentSize(engine::Size(w, h)); }>(),
    B::def<"GetContentSize", "->ff", &Node::getContentSize>(),
    B::def<"SetTag", "i", &Node::setTag>(),
    B::def<"GetTag", "->i", &Node::getTag>(),
    B::def<"BoundingBox", "->ffff", &Node::getBoundingBox>(),
    B::def<"ConvertToNodeSpace", "ff->ff",
           [](Node* n, float x, float y) { return n->convertToNodeSpace(Vec2(x, y)); }>(),
    B::def<"ConvertToNodeSpaceAR", "ff->ff",
           [](Node* n, float x, float y) { return n->convertToNodeSpaceAR(Vec2(x, y)); }>(),
    B::def<"ConvertToWorldSpace", "ff->ff",
           [](Node* n, float x, float y) { return n->convertToWorldSpace(Vec2(x, y)); }>(),
    B::def<"ConvertToWorldSpaceAR", "ff->ff",
           [](Node* n, float x, float y) { return n->convertToWorldSpaceAR(Vec2(x, y)); }>(),
    B::def<"ConvertToNodeSpace3D", "fff->fff",
           [](Node* n, float x, float y, float z) {
             return n->convertToNodeSpace3D(Vec3(x, y, z));
           }>(),
    B::def<"ConvertToWorldSpace3D", "fff->fff",
           [](Node* n, float x, float y, float z) {
             return n->convertToWorldSpace3D(Vec3(x, y, z));
           }>(),
    B::def<"ConvertTouchToNodeSpace", "O->ff", convertTouch<&Node::convertTouchToNodeSpace>>(),
    B::def<"ConvertTouchToNodeSpaceAR", "O->ff", convertTouch<&Node::convertTouchToNodeSpaceAR>>(),
    B::def<"CreateTimer", "Of->CTimerScriptHandler",
           eobject::TimerScriptHandler::createForScript>(),
    B::def<"UnscheduleAll", "", &Node::unscheduleAllCallbacks>(),
    B::def<"Cleanup", "", &Node::cleanup>(),
    B::def<"SetCascadeOpacityEnabled", "B", &Node::setCascadeOpacityEnabled>(),
    B::def<"SetOpacity", "B", &Node::setOpacity>(),
    B::def<"GetOpacity", "->B", &Node::getOpacity>(),
    B::def<"SetColor", "BBB",
           [](Node* n, unsigned char r, unsigned char g, unsigned char b) {
             n->setColor(engine::Color3B(r, g, b));
           }>(),
    B::def<"GetColor", "->BBB", &Node::getColor>(),
    B::def<"GetVisibleRect", "->ffff", &Node::getVisibleRect>(),
    B::def<"SetSkewX", "f", &Node::setSkewX>(),
    B::def<"GetSkewX", "->f", &Node::getSkewX>(),
    B::def<"SetSkewY", "f", &Node::setSkewY>(),
    B::def<"GetSkewY", "->f", &Node::getSkewY>(),
    B::def<"Visit", "", visit>(),
    B::def<"SetTouchEnabled", "B", &Node::setTouchEnabled>(),
    B::def<"IsTouchEnabled", "->B", &Node::isTouchEnabled>(),
    B::def<"SetTouchMode", "i", &Node::setTouchMode>(),
    B::def<"GetTouchMode", "->i", &Node::getTouchMode>(),
    B::def<"SetSwallowsTouches", "B", &Node::setSwallowsTouches>(),
    B::def<"IsSwallowsTouches", "->B", &Node::isSwallowsTouches>(),
    B::def<"GetCameraMask", "->I", cameraMaskIndex>(),
    B::def<"SetCameraMask", "I|B", setCameraMaskIndex, 1>(),
};

}  // namespace

// A script's CNode() takes no arguments and goes straight to the engine's own create function.
RPG_BIND_CLASS(Node, kNodeMethods, B::init<Node::create>);
