// CGLView: design resolution, frame, view port, scissor and the keyboard
// settings kept on the view.
#include <unordered_map>

#include "engine/base/GLView.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"

using engine::GLView;
using engine::ResolutionPolicy;

namespace {

constexpr const char* V = "GLView";

// A view made by a script: it has the geometry of a view and no surface.
class ScriptGLView : public GLView {
 public:
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

// The keyboard settings a script keeps on a view for the native edit box.
struct ImeSettings {
  int keyboardType = 0, keyboardAppearance = 0, returnKeyType = 0;
  bool returnKeyAutomatically = false;
};

ImeSettings& imeOf(GLView* view) {
  static std::unordered_map<uint32_t, ImeSettings> settings;
  return settings[view->getID()];
}

PyObject* GLView_SetDesignResolutionSize(PyObject* self, PyObject* args) {
  RPG_SELF(GLView, V, "SetDesignResolutionSize");
  float w, h;
  int policy;
  RPG_ARGS("ffi", &w, &h, &policy);
  if (policy < 0 || policy > static_cast<int>(ResolutionPolicy::UNKNOWN)) {
    policy = static_cast<int>(ResolutionPolicy::UNKNOWN);
  }
  obj->setDesignResolutionSize(w, h, static_cast<ResolutionPolicy>(policy));
  Py_RETURN_NONE;
}

PyObject* GLView_GetDesignResolutionSize(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetDesignResolutionSize");
  const engine::Size& s = obj->getDesignResolutionSize();
  return Py_BuildValue("ff", s.width, s.height);
}

PyObject* GLView_SetFrameSize(PyObject* self, PyObject* args) {
  RPG_SELF(GLView, V, "SetFrameSize");
  float w, h;
  RPG_ARGS("ff", &w, &h);
  obj->setFrameSize(w, h);
  Py_RETURN_NONE;
}

PyObject* GLView_GetFrameSize(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetFrameSize");
  const engine::Size& s = obj->getFrameSize();
  return Py_BuildValue("ff", s.width, s.height);
}

PyObject* GLView_SetViewPortInPoints(PyObject* self, PyObject* args) {
  RPG_SELF(GLView, V, "SetViewPortInPoints");
  float x, y, w, h;
  RPG_ARGS("ffff", &x, &y, &w, &h);
  obj->setViewPortInPoints(x, y, w, h);
  Py_RETURN_NONE;
}

PyObject* rectTuple(const engine::Rect& r) {
  return Py_BuildValue("ffff", r.origin.x, r.origin.y, r.size.width, r.size.height);
}

PyObject* GLView_GetViewPortRect(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetViewPortRect");
  return rectTuple(obj->getViewPortRect());
}

PyObject* GLView_SetScissorInPoints(PyObject* self, PyObject* args) {
  RPG_SELF(GLView, V, "SetScissorInPoints");
  float x, y, w, h;
  RPG_ARGS("ffff", &x, &y, &w, &h);
  obj->setScissorInPoints(x, y, w, h);
  Py_RETURN_NONE;
}

PyObject* GLView_GetScissorRect(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetScissorRect");
  return rectTuple(obj->getScissorRect());
}

PyObject* GLView_GetScale(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetScale");
  return Py_BuildValue("ff", obj->getScaleX(), obj->getScaleY());
}

#define IME_INT(Field, SetName, GetName)                       \
  PyObject* GLView_##SetName(PyObject* self, PyObject* args) { \
    RPG_SELF(GLView, V, #SetName);                             \
    int v;                                                     \
    RPG_ARGS("i", &v);                                         \
    imeOf(obj).Field = v;                                      \
    Py_RETURN_NONE;                                            \
  }                                                            \
  PyObject* GLView_##GetName(PyObject* self, PyObject*) {      \
    RPG_SELF(GLView, V, #GetName);                             \
    return PyLong_FromLong(imeOf(obj).Field);                  \
  }

IME_INT(keyboardType, SetIMEKeyboardType, GetIMEKeyboardType)
IME_INT(keyboardAppearance, SetIMEKeyboardAppearance, GetIMEKeyboardAppearance)
IME_INT(returnKeyType, SetIMEReturnKeyType, GetIMEReturnKeyType)

PyObject* GLView_SetIMEEnablesReturnKeyAutomatically(PyObject* self, PyObject* args) {
  RPG_SELF(GLView, V, "SetIMEEnablesReturnKeyAutomatically");
  unsigned char on;
  RPG_ARGS("B", &on);
  imeOf(obj).returnKeyAutomatically = on != 0;
  Py_RETURN_NONE;
}

PyObject* GLView_GetIMEEnablesReturnKeyAutomatically(PyObject* self, PyObject*) {
  RPG_SELF(GLView, V, "GetIMEEnablesReturnKeyAutomatically");
  return wrap::yesNo(imeOf(obj).returnKeyAutomatically);
}

PyMethodDef s_GLViewOwn[] = {
    RPG_METHOD("SetDesignResolutionSize", GLView_SetDesignResolutionSize, METH_VARARGS),
    RPG_METHOD("GetDesignResolutionSize", GLView_GetDesignResolutionSize, METH_NOARGS),
    RPG_METHOD("SetFrameSize", GLView_SetFrameSize, METH_VARARGS),
    RPG_METHOD("GetFrameSize", GLView_GetFrameSize, METH_NOARGS),
    RPG_METHOD("SetViewPortInPoints", GLView_SetViewPortInPoints, METH_VARARGS),
    RPG_METHOD("GetViewPortRect", GLView_GetViewPortRect, METH_NOARGS),
    RPG_METHOD("SetScissorInPoints", GLView_SetScissorInPoints, METH_VARARGS),
    RPG_METHOD("GetScissorRect", GLView_GetScissorRect, METH_NOARGS),
    RPG_METHOD("GetScale", GLView_GetScale, METH_NOARGS),
    RPG_METHOD("SetIMEKeyboardType", GLView_SetIMEKeyboardType, METH_VARARGS),
    RPG_METHOD("GetIMEKeyboardType", GLView_GetIMEKeyboardType, METH_NOARGS),
    RPG_METHOD("SetIMEKeyboardAppearance", GLView_SetIMEKeyboardAppearance, METH_VARARGS),
    RPG_METHOD("GetIMEKeyboardAppearance", GLView_GetIMEKeyboardAppearance, METH_NOARGS),
    RPG_METHOD("SetIMEReturnKeyType", GLView_SetIMEReturnKeyType, METH_VARARGS),
    RPG_METHOD("GetIMEReturnKeyType", GLView_GetIMEReturnKeyType, METH_NOARGS),
    RPG_METHOD("SetIMEEnablesReturnKeyAutomatically", GLView_SetIMEEnablesReturnKeyAutomatically,
               METH_VARARGS),
    RPG_METHOD("GetIMEEnablesReturnKeyAutomatically", GLView_GetIMEEnablesReturnKeyAutomatically,
               METH_NOARGS),
};
static_assert(sizeof(s_GLViewOwn) / sizeof(s_GLViewOwn[0]) == 17, "CGLView has 17 own methods");

int GLView_Init(PyObject* self, PyObject* args, PyObject*) {
  const char* name;
  int w, h;
  if (!PyArg_ParseTuple(args, "sii", &name, &w, &h)) return wrap::constructorError(V);
  auto* view = new ScriptGLView();
  view->setViewName(name);
  view->setFrameZoomFactor(1.0f);
  view->setFrameSize(static_cast<float>(w), static_cast<float>(h));
  view->autorelease();
  return wrap::initLink(self, view);
}

}  // namespace

RPG_METHOD_LIST(GLView, Ref, s_GLViewOwn)
RPG_CLASS(GLView, "CGLView", "GLView", 0, GLView_Init);
