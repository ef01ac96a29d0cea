// CLayer, CLayerColor, CLayerGradient and CScene.
#include <memory>

#include "engine/base/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/eobject/Follower.h"
#include "src/script/wrap/Bind.h"

using engine::Color4B;
using engine::Layer;
using engine::LayerColor;
using engine::LayerGradient;
using engine::Scene;

namespace {

PyObject* Layer_SetAttachNode1(PyObject* self, PyObject* args) {
  RPG_SELF(Layer, "Layer", "SetAttachNode1");
  PyObject* follower;
  float dx = 0, dy = 0;
  RPG_ARGS("O|ff", &follower, &dx, &dy);
  return eobject::attachFollower(obj, follower, dx, dy);
}

PyMethodDef s_LayerOwn[] = {
    RPG_METHOD("SetAttachNode1", Layer_SetAttachNode1, METH_VARARGS),
};

int Layer_Init(PyObject* self, PyObject*, PyObject*) {
  return wrap::initLink(self, Layer::create());
}

PyObject* LayerColor_ChangeWidthAndHeight(PyObject* self, PyObject* args) {
  RPG_SELF(LayerColor, "LayerColor", "ChangeWidthAndHeight");
  float w, h;
  RPG_ARGS("ff", &w, &h);
  obj->changeWidthAndHeight(w, h);
  Py_RETURN_NONE;
}

PyObject* LayerColor_SetBlendFunc(PyObject* self, PyObject* args) {
  RPG_SELF(LayerColor, "LayerColor", "SetBlendFunc");
  unsigned int src, dst;
  RPG_ARGS("II", &src, &dst);
  obj->setBlendFunc(engine::BlendFunc{src, dst});
  Py_RETURN_NONE;
}

PyObject* LayerColor_GetBlendFunc(PyObject* self, PyObject*) {
  RPG_SELF(LayerColor, "LayerColor", "GetBlendFunc");
  engine::BlendFunc f = obj->getBlendFunc();
  return Py_BuildValue("II", static_cast<unsigned>(f.src), static_cast<unsigned>(f.dst));
}

PyMethodDef s_LayerColorOwn[] = {
    RPG_METHOD("ChangeWidthAndHeight", LayerColor_ChangeWidthAndHeight, METH_VARARGS),
    RPG_METHOD("SetBlendFunc", LayerColor_SetBlendFunc, METH_VARARGS),
    RPG_METHOD("GetBlendFunc", LayerColor_GetBlendFunc, METH_NOARGS),
};

// A missing or negative size is the window's.
void defaultToWindow(float& w, float& h) {
  engine::Size win = engine::Director::getInstance()->getWinSize();
  if (w < 0) w = win.width;
  if (h < 0) h = win.height;
}

int LayerColor_Init(PyObject* self, PyObject* args, PyObject*) {
  unsigned char r, g, b, a;
  float w = -1, h = -1;
  if (!PyArg_ParseTuple(args, "BBBB|ff", &r, &g, &b, &a, &w, &h)) {
    return wrap::constructorError("LayerColor");
  }
  defaultToWindow(w, h);
  return wrap::initLink(self, LayerColor::create(Color4B(r, g, b, a), w, h));
}

int LayerGradient_Init(PyObject* self, PyObject* args, PyObject*) {
  unsigned char c[8];
  float x = 0, y = -1;
  if (!PyArg_ParseTuple(args, "BBBBBBBB|ff", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                        &x, &y)) {
    return wrap::constructorError("LayerGradient");
  }
  if (x == 0 && y == 0) y = -1;  // no direction: downwards
  return wrap::initLink(
      self, LayerGradient::create(Color4B(c[0], c[1], c[2], c[3]), Color4B(c[4], c[5], c[6], c[7]),
                                  engine::Vec2(x, y)));
}

int Scene_Init(PyObject* self, PyObject*, PyObject*) {
  return wrap::initLink(self, Scene::create());
}

}  // namespace

RPG_METHOD_LIST(Layer, Node, s_LayerOwn)
RPG_CLASS(Layer, "CLayer", "Layer", 0, Layer_Init);
RPG_METHOD_LIST(LayerColor, Layer, s_LayerColorOwn)
RPG_CLASS(LayerColor, "CLayerColor", "LayerColor", 0, LayerColor_Init);
RPG_METHOD_LIST_SAME(LayerGradient, LayerColor)
RPG_CLASS(LayerGradient, "CLayerGradient", "LayerGradient", 0, LayerGradient_Init);
RPG_METHOD_LIST_SAME(Scene, Node)
RPG_CLASS(Scene, "CScene", "Scene", 0, Scene_Init);
