// CNode: the node tree, transforms, depth, colour, touch and timers.
#include "engine/scene/Node.h"
#include "engine/actions/Action.h"
#include "engine/base/Director.h"
#include "engine/events/Touch.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"
#include "src/script/wrap/TimerScriptHandler.h"

using engine::Action;
using engine::Node;
using engine::Size;
using engine::Touch;
using engine::Vec2;
using engine::Vec3;

namespace {

constexpr const char* N = "Node";

// Adds `child` under `parent` with the rules scripts rely on: z 0 keeps the
// child's own z; a negative tag means no tag; a parent with a global z hands
// it down to a child that has none.
void addChildAs(Node* parent, Node* child, int z, int tag) {
  if (z != 0) {
    if (tag >= 0)
      parent->addChild(child, z, tag);
    else
      parent->addChild(child, z);
  } else {
    parent->addChild(child, child->getLocalZOrder());
    if (tag >= 0) child->setTag(tag);
  }
  if (parent->getGlobalZOrder() != 0 && child->getGlobalZOrder() == 0) {
    child->setGlobalZRecursive(parent->getGlobalZOrder());
  }
}

// A required node argument: a live CNode wrapper (or of a node class).
bool requireNode(PyObject* arg, Node** out, const char* method) {
  if (!wrap::argAs<Node>(arg, out, "a node")) return false;
  if (!*out) {
    wrap::failArg(method, "needs a node that exists, not None or an empty wrapper");
    return false;
  }
  return true;
}

PyObject* Node_SetParent(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetParent");
  PyObject* parentArg;
  int z = 0;
  unsigned int tag = static_cast<unsigned int>(-1);
  RPG_ARGS("O|iI", &parentArg, &z, &tag);
  Node* parent;
  if (!wrap::argAs<Node>(parentArg, &parent, "a node")) return nullptr;
  obj->retain();  // removing from the parent must not end the node
  if (obj->getParent()) obj->removeFromParentAndCleanup(true);
  if (parent) addChildAs(parent, obj, z, static_cast<int>(tag));
  obj->release();
  Py_RETURN_NONE;
}

PyObject* Node_AddChild(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "AddChild");
  PyObject* childArg;
  int z = 0;
  unsigned int tag = static_cast<unsigned int>(-1);
  RPG_ARGS("O|iI", &childArg, &z, &tag);
  Node* child;
  if (!requireNode(childArg, &child, "AddChild")) return nullptr;
  addChildAs(obj, child, z, static_cast<int>(tag));
  Py_RETURN_NONE;
}

PyObject* Node_GetChildByTag(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "GetChildByTag");
  int tag;
  RPG_ARGS("i", &tag);
  return wrap::wrapperFor(obj->getChildByTag(tag), &PY_NodeType);
}

PyObject* Node_RemoveChild(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "RemoveChild");
  PyObject* childArg;
  unsigned char cleanup;
  RPG_ARGS("OB", &childArg, &cleanup);
  Node* child;
  if (!wrap::argAs<Node>(childArg, &child, "a node")) return nullptr;
  if (child) obj->removeChild(child, cleanup != 0);
  Py_RETURN_NONE;
}

PyObject* Node_RemoveChildByTag(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "RemoveChildByTag");
  int tag;
  unsigned char cleanup;
  RPG_ARGS("iB", &tag, &cleanup);
  obj->removeChildByTag(tag, cleanup != 0);
  Py_RETURN_NONE;
}

PyObject* Node_GetActionByTag(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "GetActionByTag");
  int tag;
  RPG_ARGS("i", &tag);
  return wrap::wrapperFor(obj->getActionByTag(tag), &PY_ActionType);
}

PyObject* Node_RunAction(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "RunAction");
  PyObject* actionArg;
  RPG_ARGS("O", &actionArg);
  Action* action;
  if (!wrap::argAs<Action>(actionArg, &action, "an action")) return nullptr;
  if (!action)
    return wrap::failArg("RunAction", "needs an action that exists, not None or an empty wrapper");
  obj->runAction(action);
  Py_INCREF(actionArg);
  return actionArg;
}

PyObject* Node_StopAction(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "StopAction");
  PyObject* actionArg;
  RPG_ARGS("O", &actionArg);
  Action* action;
  if (!wrap::argAs<Action>(actionArg, &action, "an action")) return nullptr;
  if (action) obj->stopAction(action);
  Py_RETURN_NONE;
}

#define NODE_CALL0(Name, call)                       \
  PyObject* Node_##Name(PyObject* self, PyObject*) { \
    RPG_SELF(Node, N, #Name);                        \
    obj->call;                                       \
    Py_RETURN_NONE;                                  \
  }

#define NODE_GET(Name, format, ...)                  \
  PyObject* Node_##Name(PyObject* self, PyObject*) { \
    RPG_SELF(Node, N, #Name);                        \
    return Py_BuildValue(format, __VA_ARGS__);       \
  }

#define NODE_SET_F(Name, call)                            \
  PyObject* Node_##Name(PyObject* self, PyObject* args) { \
    RPG_SELF(Node, N, #Name);                             \
    float v;                                              \
    RPG_ARGS("f", &v);                                    \
    obj->call(v);                                         \
    Py_RETURN_NONE;                                       \
  }

#define NODE_SET_B(Name, call)                            \
  PyObject* Node_##Name(PyObject* self, PyObject* args) { \
    RPG_SELF(Node, N, #Name);                             \
    unsigned char v;                                      \
    RPG_ARGS("B", &v);                                    \
    obj->call(v != 0);                                    \
    Py_RETURN_NONE;                                       \
  }

#define NODE_SET_I(Name, call)                            \
  PyObject* Node_##Name(PyObject* self, PyObject* args) { \
    RPG_SELF(Node, N, #Name);                             \
    int v;                                                \
    RPG_ARGS("i", &v);                                    \
    obj->call(v);                                         \
    Py_RETURN_NONE;                                       \
  }

NODE_CALL0(StopAllActions, stopAllActions())
NODE_CALL0(Pause, pause())
NODE_CALL0(Resume, resume())
NODE_GET(GetActionsCount, "i", static_cast<int>(obj->getNumberOfRunningActions()))
NODE_GET(GetChildrenCount, "i", static_cast<int>(obj->getChildrenCount()))

PyObject* Node_GetChildren(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "GetChildren");
  const auto& children = obj->getChildren();
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(children.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < children.size(); ++i) {
    PyObject* w = wrap::wrapperFor(children[i], &PY_NodeType);
    if (!w) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), w);
  }
  return tuple;
}

PyObject* Node_GetParent(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "getParent");
  Node* parent = obj->getParent();
  if (!parent || parent->pendingDelete) Py_RETURN_NONE;
  return wrap::wrapperFor(parent, &PY_NodeType);
}

PyObject* Node_ReorderChild(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "ReorderChild");
  PyObject* childArg;
  int z;
  RPG_ARGS("Oi", &childArg, &z);
  Node* child;
  if (!wrap::argAs<Node>(childArg, &child, "a node")) return nullptr;
  if (child && child->getParent() == obj) obj->reorderChild(child, z);
  Py_RETURN_NONE;
}

NODE_CALL0(RemoveAllChildrenWithCleanup, removeAllChildrenWithCleanup(true))
NODE_SET_B(IgnoreAnchorPointForPosition, setIgnoreAnchorPointForPosition)
NODE_GET(IsIgnoreAnchorPointForPosition, "B", obj->isIgnoreAnchorPointForPosition() ? 1 : 0)
NODE_SET_B(SetVisible, setVisible)
NODE_GET(IsVisible, "B", obj->isVisible() ? 1 : 0)

PyObject* Node_ResetZ(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "ResetZ");
  int z = 0;
  RPG_ARGS("|i", &z);
  obj->resetLocalZOrder(z);
  Py_RETURN_NONE;
}

NODE_SET_F(SetGlobalZRecursive, setGlobalZRecursive)
NODE_SET_I(SetZ, setLocalZOrder)
NODE_GET(GetZ, "i", obj->getLocalZOrder())
NODE_SET_F(SetGlobalZ, setGlobalZOrder)
NODE_GET(GetGlobalZ, "f", obj->getGlobalZOrder())
NODE_SET_F(SetGLZ, setPositionZ)
NODE_GET(GetGLZ, "f", obj->getPositionZ())
NODE_SET_F(SetScaleX, setScaleX)
NODE_SET_F(SetScaleY, setScaleY)

PyObject* Node_SetScale(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetScale");
  float sx, sy, sz = 0;
  RPG_ARGS("ff|f", &sx, &sy, &sz);
  obj->setScale(sx, sy);
  if (sz != 0) obj->setScaleZ(sz);
  Py_RETURN_NONE;
}

NODE_GET(GetScale, "ff", obj->getScaleX(), obj->getScaleY())
NODE_SET_F(SetRotation, setRotation)
NODE_GET(GetRotation, "f", obj->getRotation())

PyObject* Node_SetRotation3D(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetRotation3D");
  float x, y, z;
  RPG_ARGS("fff", &x, &y, &z);
  obj->setRotation3D(Vec3(x, y, z));
  Py_RETURN_NONE;
}

NODE_GET(GetRotation3D, "fff", obj->getRotation3D().x, obj->getRotation3D().y,
         obj->getRotation3D().z)

PyObject* Node_SetPos(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetPos");
  float x, y;
  RPG_ARGS("ff", &x, &y);
  obj->setPosition(x, y);
  Py_RETURN_NONE;
}

NODE_GET(GetPos, "ff", obj->getPosition().x, obj->getPosition().y)
NODE_GET(GetPos3D, "fff", obj->getPosition().x, obj->getPosition().y, obj->getPositionZ())

PyObject* Node_SetPos3D(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetPos3D");
  float x, y, z;
  RPG_ARGS("fff", &x, &y, &z);
  obj->setPosition(x, y);
  obj->setPositionZ(z);
  Py_RETURN_NONE;
}

NODE_SET_F(SetPosZ, setPositionZ)

PyObject* Node_SetAnchorPoint(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetAnchorPoint");
  float x, y;
  RPG_ARGS("ff", &x, &y);
  obj->setAnchorPoint(Vec2(x, y));
  Py_RETURN_NONE;
}

NODE_GET(GetAnchorPoint, "ff", obj->getAnchorPoint().x, obj->getAnchorPoint().y)

PyObject* Node_SetContentSize(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetContentSize");
  float w, h;
  RPG_ARGS("ff", &w, &h);
  obj->setContentSize(Size(w, h));
  Py_RETURN_NONE;
}

NODE_GET(GetContentSize, "ff", obj->getContentSize().width, obj->getContentSize().height)
NODE_SET_I(SetTag, setTag)
NODE_GET(GetTag, "i", obj->getTag())

PyObject* Node_BoundingBox(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "BoundingBox");
  engine::Rect r = obj->getBoundingBox();
  return Py_BuildValue("ffff", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

#define NODE_CONVERT2(Name, call)                         \
  PyObject* Node_##Name(PyObject* self, PyObject* args) { \
    RPG_SELF(Node, N, #Name);                             \
    float x, y;                                           \
    RPG_ARGS("ff", &x, &y);                               \
    Vec2 p = obj->call(Vec2(x, y));                       \
    return Py_BuildValue("ff", p.x, p.y);                 \
  }

#define NODE_CONVERT3(Name, call)                         \
  PyObject* Node_##Name(PyObject* self, PyObject* args) { \
    RPG_SELF(Node, N, #Name);                             \
    float x, y, z;                                        \
    RPG_ARGS("fff", &x, &y, &z);                          \
    Vec3 p = obj->call(Vec3(x, y, z));                    \
    return Py_BuildValue("fff", p.x, p.y, p.z);           \
  }

#define NODE_CONVERT_TOUCH(Name, call)                                    \
  PyObject* Node_##Name(PyObject* self, PyObject* args) {                 \
    RPG_SELF(Node, N, #Name);                                             \
    PyObject* touchArg;                                                   \
    RPG_ARGS("O", &touchArg);                                             \
    Touch* touch;                                                         \
    if (!wrap::argAs<Touch>(touchArg, &touch, "a touch")) return nullptr; \
    if (!touch) Py_RETURN_NONE;                                           \
    Vec2 p = obj->call(touch);                                            \
    return Py_BuildValue("ff", p.x, p.y);                                 \
  }

NODE_CONVERT2(ConvertToNodeSpace, convertToNodeSpace)
NODE_CONVERT2(ConvertToNodeSpaceAR, convertToNodeSpaceAR)
NODE_CONVERT2(ConvertToWorldSpace, convertToWorldSpace)
NODE_CONVERT2(ConvertToWorldSpaceAR, convertToWorldSpaceAR)
NODE_CONVERT3(ConvertToNodeSpace3D, convertToNodeSpace3D)
NODE_CONVERT3(ConvertToWorldSpace3D, convertToWorldSpace3D)
NODE_CONVERT_TOUCH(ConvertTouchToNodeSpace, convertTouchToNodeSpace)
NODE_CONVERT_TOUCH(ConvertTouchToNodeSpaceAR, convertTouchToNodeSpaceAR)

PyObject* Node_CreateTimer(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "CreateTimer");
  PyObject* callback;
  float interval;
  RPG_ARGS("Of", &callback, &interval);
  return wrap::TimerScriptHandler::createForScript(obj, callback, interval);
}

NODE_CALL0(UnscheduleAll, unscheduleAllCallbacks())
NODE_CALL0(Cleanup, cleanup())
NODE_SET_B(SetCascadeOpacityEnabled, setCascadeOpacityEnabled)

PyObject* Node_SetOpacity(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetOpacity");
  unsigned char v;
  RPG_ARGS("B", &v);
  obj->setOpacity(v);
  Py_RETURN_NONE;
}

NODE_GET(GetOpacity, "B", obj->getOpacity())

PyObject* Node_SetColor(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetColor");
  unsigned char r, g, b;
  RPG_ARGS("BBB", &r, &g, &b);
  obj->setColor(engine::Color3B(r, g, b));
  Py_RETURN_NONE;
}

NODE_GET(GetColor, "BBB", obj->getColor().r, obj->getColor().g, obj->getColor().b)

PyObject* Node_GetVisibleRect(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "GetVisibleRect");
  engine::Rect r = obj->getVisibleRect();
  return Py_BuildValue("ffff", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

NODE_SET_F(SetSkewX, setSkewX)
NODE_GET(GetSkewX, "f", obj->getSkewX())
NODE_SET_F(SetSkewY, setSkewY)
NODE_GET(GetSkewY, "f", obj->getSkewY())

PyObject* Node_Visit(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "Visit");
  if (engine::Director* d = engine::Director::peekInstance())
    obj->visit(d->getRenderer(), engine::Mat4(), 0);
  Py_RETURN_NONE;
}

NODE_SET_B(SetTouchEnabled, setTouchEnabled)
NODE_GET(IsTouchEnabled, "B", obj->isTouchEnabled() ? 1 : 0)
NODE_SET_I(SetTouchMode, setTouchMode)
NODE_GET(GetTouchMode, "i", obj->getTouchMode())
NODE_SET_B(SetSwallowsTouches, setSwallowsTouches)
NODE_GET(IsSwallowsTouches, "B", obj->isSwallowsTouches() ? 1 : 0)

PyObject* Node_GetCameraMask(PyObject* self, PyObject*) {
  RPG_SELF(Node, N, "GetCameraMask");
  unsigned mask = obj->getCameraMask();
  unsigned index = 9;
  for (unsigned bit = 0; bit <= 8; ++bit) {
    if (mask & (1u << bit)) {
      index = bit;
      break;
    }
  }
  return PyLong_FromUnsignedLong(index);
}

PyObject* Node_SetCameraMask(PyObject* self, PyObject* args) {
  RPG_SELF(Node, N, "SetCameraMask");
  unsigned int index;
  unsigned char children = 1;
  RPG_ARGS("I|B", &index, &children);
  unsigned bit = index & 0xFF;
  uint32_t mask = bit < 32 ? (1u << bit) : 0;
  obj->setCameraMask(static_cast<uint16_t>(mask & 0xFFFF), children != 0);
  Py_RETURN_NONE;
}

PyMethodDef s_NodeOwn[] = {
    RPG_METHOD("SetParent", Node_SetParent, METH_VARARGS),
    RPG_METHOD("AddChild", Node_AddChild, METH_VARARGS),
    RPG_METHOD("GetChildByTag", Node_GetChildByTag, METH_VARARGS),
    RPG_METHOD("RemoveChild", Node_RemoveChild, METH_VARARGS),
    RPG_METHOD("RemoveChildByTag", Node_RemoveChildByTag, METH_VARARGS),
    RPG_METHOD("GetActionByTag", Node_GetActionByTag, METH_VARARGS),
    RPG_METHOD("RunAction", Node_RunAction, METH_VARARGS),
    RPG_METHOD("StopAction", Node_StopAction, METH_VARARGS),
    RPG_METHOD("StopAllActions", Node_StopAllActions, METH_NOARGS),
    RPG_METHOD("Pause", Node_Pause, METH_NOARGS),
    RPG_METHOD("Resume", Node_Resume, METH_NOARGS),
    RPG_METHOD("GetActionsCount", Node_GetActionsCount, METH_NOARGS),
    RPG_METHOD("GetChildrenCount", Node_GetChildrenCount, METH_NOARGS),
    RPG_METHOD("GetChildren", Node_GetChildren, METH_NOARGS),
    RPG_METHOD("GetParent", Node_GetParent, METH_NOARGS),
    RPG_METHOD("ReorderChild", Node_ReorderChild, METH_VARARGS),
    RPG_METHOD("RemoveAllChildrenWithCleanup", Node_RemoveAllChildrenWithCleanup, METH_NOARGS),
    RPG_METHOD("IgnoreAnchorPointForPosition", Node_IgnoreAnchorPointForPosition, METH_VARARGS),
    RPG_METHOD("IsIgnoreAnchorPointForPosition", Node_IsIgnoreAnchorPointForPosition, METH_NOARGS),
    RPG_METHOD("SetVisible", Node_SetVisible, METH_VARARGS),
    RPG_METHOD("IsVisible", Node_IsVisible, METH_NOARGS),
    RPG_METHOD("ResetZ", Node_ResetZ, METH_VARARGS),
    RPG_METHOD("SetGlobalZRecursive", Node_SetGlobalZRecursive, METH_VARARGS),
    RPG_METHOD("SetZ", Node_SetZ, METH_VARARGS),
    RPG_METHOD("GetZ", Node_GetZ, METH_NOARGS),
    RPG_METHOD("SetGlobalZ", Node_SetGlobalZ, METH_VARARGS),
    RPG_METHOD("GetGlobalZ", Node_GetGlobalZ, METH_NOARGS),
    RPG_METHOD("SetGLZ", Node_SetGLZ, METH_VARARGS),
    RPG_METHOD("GetGLZ", Node_GetGLZ, METH_NOARGS),
    RPG_METHOD("SetScaleX", Node_SetScaleX, METH_VARARGS),
    RPG_METHOD("SetScaleY", Node_SetScaleY, METH_VARARGS),
    RPG_METHOD("SetScale", Node_SetScale, METH_VARARGS),
    RPG_METHOD("GetScale", Node_GetScale, METH_NOARGS),
    RPG_METHOD("SetRotation", Node_SetRotation, METH_VARARGS),
    RPG_METHOD("GetRotation", Node_GetRotation, METH_NOARGS),
    RPG_METHOD("SetRotation3D", Node_SetRotation3D, METH_VARARGS),
    RPG_METHOD("GetRotation3D", Node_GetRotation3D, METH_NOARGS),
    RPG_METHOD("SetPos", Node_SetPos, METH_VARARGS),
    RPG_METHOD("GetPos", Node_GetPos, METH_NOARGS),
    RPG_METHOD("GetPos3D", Node_GetPos3D, METH_NOARGS),
    RPG_METHOD("SetPos3D", Node_SetPos3D, METH_VARARGS),
    RPG_METHOD("SetPosZ", Node_SetPosZ, METH_VARARGS),
    RPG_METHOD("SetAnchorPoint", Node_SetAnchorPoint, METH_VARARGS),
    RPG_METHOD("GetAnchorPoint", Node_GetAnchorPoint, METH_NOARGS),
    RPG_METHOD("SetContentSize", Node_SetContentSize, METH_VARARGS),
    RPG_METHOD("GetContentSize", Node_GetContentSize, METH_NOARGS),
    RPG_METHOD("SetTag", Node_SetTag, METH_VARARGS),
    RPG_METHOD("GetTag", Node_GetTag, METH_NOARGS),
    RPG_METHOD("BoundingBox", Node_BoundingBox, METH_NOARGS),
    RPG_METHOD("ConvertToNodeSpace", Node_ConvertToNodeSpace, METH_VARARGS),
    RPG_METHOD("ConvertToNodeSpaceAR", Node_ConvertToNodeSpaceAR, METH_VARARGS),
    RPG_METHOD("ConvertToWorldSpace", Node_ConvertToWorldSpace, METH_VARARGS),
    RPG_METHOD("ConvertToWorldSpaceAR", Node_ConvertToWorldSpaceAR, METH_VARARGS),
    RPG_METHOD("ConvertToNodeSpace3D", Node_ConvertToNodeSpace3D, METH_VARARGS),
    RPG_METHOD("ConvertToWorldSpace3D", Node_ConvertToWorldSpace3D, METH_VARARGS),
    RPG_METHOD("ConvertTouchToNodeSpace", Node_ConvertTouchToNodeSpace, METH_VARARGS),
    RPG_METHOD("ConvertTouchToNodeSpaceAR", Node_ConvertTouchToNodeSpaceAR, METH_VARARGS),
    RPG_METHOD("CreateTimer", Node_CreateTimer, METH_VARARGS),
    RPG_METHOD("UnscheduleAll", Node_UnscheduleAll, METH_NOARGS),
    RPG_METHOD("Cleanup", Node_Cleanup, METH_NOARGS),
    RPG_METHOD("SetCascadeOpacityEnabled", Node_SetCascadeOpacityEnabled, METH_VARARGS),
    RPG_METHOD("SetOpacity", Node_SetOpacity, METH_VARARGS),
    RPG_METHOD("GetOpacity", Node_GetOpacity, METH_NOARGS),
    RPG_METHOD("SetColor", Node_SetColor, METH_VARARGS),
    RPG_METHOD("GetColor", Node_GetColor, METH_NOARGS),
    RPG_METHOD("GetVisibleRect", Node_GetVisibleRect, METH_NOARGS),
    RPG_METHOD("SetSkewX", Node_SetSkewX, METH_VARARGS),
    RPG_METHOD("GetSkewX", Node_GetSkewX, METH_NOARGS),
    RPG_METHOD("SetSkewY", Node_SetSkewY, METH_VARARGS),
    RPG_METHOD("GetSkewY", Node_GetSkewY, METH_NOARGS),
    RPG_METHOD("Visit", Node_Visit, METH_NOARGS),
    RPG_METHOD("SetTouchEnabled", Node_SetTouchEnabled, METH_VARARGS),
    RPG_METHOD("IsTouchEnabled", Node_IsTouchEnabled, METH_NOARGS),
    RPG_METHOD("SetTouchMode", Node_SetTouchMode, METH_VARARGS),
    RPG_METHOD("GetTouchMode", Node_GetTouchMode, METH_NOARGS),
    RPG_METHOD("SetSwallowsTouches", Node_SetSwallowsTouches, METH_VARARGS),
    RPG_METHOD("IsSwallowsTouches", Node_IsSwallowsTouches, METH_NOARGS),
    RPG_METHOD("GetCameraMask", Node_GetCameraMask, METH_NOARGS),
    RPG_METHOD("SetCameraMask", Node_SetCameraMask, METH_VARARGS),
};
static_assert(sizeof(s_NodeOwn) / sizeof(s_NodeOwn[0]) == 79, "CNode has 79 own methods");

int Node_Init(PyObject* self, PyObject*, PyObject*) { return wrap::initLink(self, Node::create()); }

}  // namespace

RPG_METHOD_LIST(Node, Ref, s_NodeOwn)
RPG_CLASS(Node, "CNode", "Node", 0, Node_Init);
