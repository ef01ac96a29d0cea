// CDirector: scenes, sizes, frame settings and the application-wide targets.
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/scene/Scene.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/AppEvents.h"
#include "src/script/wrap/Bind.h"

using engine::Director;
using engine::Scene;
using wrap::AppEvents;

namespace {

constexpr const char* D = "Director";

PyObject* Director_GetScheduler(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetScheduler");
  return wrap::wrapperFor(obj->getScheduler(), &PY_SchedulerType);
}

PyObject* Director_GetRunningScene(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetRunningScene");
  return wrap::wrapperFor(obj->getRunningScene(), &PY_SceneType);
}

PyObject* Director_GetOpenGLView(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetOpenGLView");
  return wrap::wrapperFor(obj->getOpenGLView(), &PY_GLViewType);
}

PyObject* Director_GetInstance(PyObject*, PyObject*) {
  return wrap::wrapperFor(Director::getInstance(), &PY_DirectorType);
}

// The director holds the running scene; its wrapper must not tear it out of
// the tree when a script drops the last reference.
void entrustRunningScene(Director* director) {
  if (PyObject* w = wrap::liveWrapper(director->getRunningScene())) {
    reinterpret_cast<PY_RefBase*>(w)->entrust = 1;
  }
}

bool sceneArg(PyObject* args, Scene** scene) {
  PyObject* arg;
  if (!PyArg_ParseTuple(args, "O", &arg)) return false;
  return wrap::argAs<Scene>(arg, scene, "a scene");
}

PyObject* Director_RunWithScene(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "RunWithScene");
  Scene* scene;
  if (!sceneArg(args, &scene)) return nullptr;
  if (!scene) Py_RETURN_NONE;
  if (obj->getRunningScene()) {
    entrustRunningScene(obj);
    obj->replaceScene(scene);
  } else {
    obj->runWithScene(scene);
  }
  Py_RETURN_NONE;
}

PyObject* Director_ReplaceScene(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "ReplaceScene");
  Scene* scene;
  if (!sceneArg(args, &scene)) return nullptr;
  if (!scene) Py_RETURN_NONE;
  entrustRunningScene(obj);
  obj->replaceScene(scene);
  Py_RETURN_NONE;
}

PyObject* Director_PushScene(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "PushScene");
  Scene* scene;
  if (!sceneArg(args, &scene)) return nullptr;
  if (scene) obj->pushScene(scene);
  Py_RETURN_NONE;
}

PyObject* Director_PopScene(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "PopScene");
  obj->popScene();
  Py_RETURN_NONE;
}

PyObject* Director_GetWinSize(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetWinSize");
  engine::Size s = obj->getWinSize();
  return Py_BuildValue("ff", s.width, s.height);
}

PyObject* Director_SetProjection(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetProjection");
  int p;
  RPG_ARGS("i", &p);
  obj->setProjection(p == 0 ? Director::Projection::_2D : Director::Projection::_3D);
  Py_RETURN_NONE;
}

PyObject* Director_SetDisplayStats(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetDisplayStats");
  unsigned char on;
  RPG_ARGS("B", &on);
  obj->setDisplayStats(on != 0);
  Py_RETURN_NONE;
}

PyObject* Director_SetAnimationInterval(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetAnimationInterval");
  float seconds;
  RPG_ARGS("f", &seconds);
  obj->setAnimationInterval(seconds);
  Py_RETURN_NONE;
}

PyObject* Director_SetMultiTouchEnabled(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetMultiTouchEnabled");
  unsigned char on;
  RPG_ARGS("B", &on);
  if (engine::GLView* view = obj->getOpenGLView()) view->setMultiTouchEnabled(on != 0);
  Py_RETURN_NONE;
}

PyObject* Director_SetContentScaleFactor(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetContentScaleFactor");
  float f;
  RPG_ARGS("f", &f);
  obj->setContentScaleFactor(f);
  Py_RETURN_NONE;
}

PyObject* Director_GetContentScaleFactor(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetContentScaleFactor");
  return PyFloat_FromDouble(obj->getContentScaleFactor());
}

#define DIRECTOR_TARGET(Name, kind)                                    \
  PyObject* Director_##Name(PyObject* self, PyObject* args) {          \
    RPG_SELF(Director, D, #Name);                                      \
    PyObject* cb;                                                      \
    RPG_ARGS("O", &cb);                                                \
    return AppEvents::instance().setTarget(AppEvents::Kind::kind, cb); \
  }

DIRECTOR_TARGET(SetAppEnterBackTarget, EnterBack)
DIRECTOR_TARGET(SetAppEnterForeTarget, EnterFore)
DIRECTOR_TARGET(SetAppWillTerminateTarget, WillTerminate)
DIRECTOR_TARGET(SetReceiveMemoryWarningTarget, MemoryWarning)
DIRECTOR_TARGET(SetAppBackgroundFetchTarget, BackgroundFetch)
DIRECTOR_TARGET(SetOpenUrlCallbackTarget, OpenUrl)

PyObject* Director_SetKeyPressedTarget(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetKeyPressedTarget");
  PyObject* target;
  RPG_ARGS("O", &target);
  return AppEvents::instance().setKeyTarget(target);
}

PyObject* Director_RemoveKeyPressedTarget(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "RemoveKeyPressedTarget");
  AppEvents::instance().removeKeyTarget();
  Py_RETURN_NONE;
}

PyObject* Director_SetMouseScrollTarget(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetMouseScrollTarget");
  PyObject* target;
  RPG_ARGS("O", &target);
  return AppEvents::instance().setScrollTarget(target);
}

PyObject* Director_RemoveMouseScrollTarget(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "RemoveMouseScrollTarget");
  AppEvents::instance().removeScrollTarget();
  Py_RETURN_NONE;
}

PyObject* Director_SetTexParamsAntiAlias(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetTexParamsAntiAlias");
  unsigned char on;
  RPG_ARGS("B", &on);
  obj->setTexParamsAntiAlias(on != 0);
  Py_RETURN_NONE;
}

PyObject* Director_IsTexParamsAntiAlias(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "IsTexParamsAntiAlias");
  return wrap::yesNo(obj->isTexParamsAntiAlias());
}

PyObject* Director_SetDefaultTexturePixelFormat(PyObject* self, PyObject* args) {
  RPG_SELF(Director, D, "SetDefaultTexturePixelFormat");
  int format;
  RPG_ARGS("i", &format);
  obj->setDefaultTexturePixelFormat(format);
  Py_RETURN_NONE;
}

PyObject* Director_GetDefaultTexturePixelFormat(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetDefaultTexturePixelFormat");
  return PyLong_FromLong(obj->getDefaultTexturePixelFormat());
}

PyObject* Director_GetPushToken(PyObject* self, PyObject*) {
  RPG_SELF(Director, D, "GetPushToken");
  return PyUnicode_FromString(AppEvents::instance().getPushToken().c_str());
}

PyMethodDef s_DirectorOwn[] = {
    RPG_METHOD("GetScheduler", Director_GetScheduler, METH_NOARGS),
    RPG_METHOD("GetRunningScene", Director_GetRunningScene, METH_NOARGS),
    RPG_METHOD("GetOpenGLView", Director_GetOpenGLView, METH_NOARGS),
    RPG_METHOD("GetInstance", Director_GetInstance, METH_NOARGS | METH_STATIC),
    RPG_METHOD("RunWithScene", Director_RunWithScene, METH_VARARGS),
    RPG_METHOD("ReplaceScene", Director_ReplaceScene, METH_VARARGS),
    RPG_METHOD("PushScene", Director_PushScene, METH_VARARGS),
    RPG_METHOD("PopScene", Director_PopScene, METH_NOARGS),
    RPG_METHOD("GetWinSize", Director_GetWinSize, METH_NOARGS),
    RPG_METHOD("SetProjection", Director_SetProjection, METH_VARARGS),
    RPG_METHOD("SetDisplayStats", Director_SetDisplayStats, METH_VARARGS),
    RPG_METHOD("SetAnimationInterval", Director_SetAnimationInterval, METH_VARARGS),
    RPG_METHOD("SetMultiTouchEnabled", Director_SetMultiTouchEnabled, METH_VARARGS),
    RPG_METHOD("SetContentScaleFactor", Director_SetContentScaleFactor, METH_VARARGS),
    RPG_METHOD("GetContentScaleFactor", Director_GetContentScaleFactor, METH_NOARGS),
    RPG_METHOD("SetAppEnterBackTarget", Director_SetAppEnterBackTarget, METH_VARARGS),
    RPG_METHOD("SetAppEnterForeTarget", Director_SetAppEnterForeTarget, METH_VARARGS),
    RPG_METHOD("SetAppWillTerminateTarget", Director_SetAppWillTerminateTarget, METH_VARARGS),
    RPG_METHOD("SetReceiveMemoryWarningTarget", Director_SetReceiveMemoryWarningTarget,
               METH_VARARGS),
    RPG_METHOD("SetKeyPressedTarget", Director_SetKeyPressedTarget, METH_VARARGS),
    RPG_METHOD("RemoveKeyPressedTarget", Director_RemoveKeyPressedTarget, METH_NOARGS),
    RPG_METHOD("SetMouseScrollTarget", Director_SetMouseScrollTarget, METH_VARARGS),
    RPG_METHOD("RemoveMouseScrollTarget", Director_RemoveMouseScrollTarget, METH_NOARGS),
    RPG_METHOD("SetAppBackgroundFetchTarget", Director_SetAppBackgroundFetchTarget, METH_VARARGS),
    RPG_METHOD("SetOpenUrlCallbackTarget", Director_SetOpenUrlCallbackTarget, METH_VARARGS),
    RPG_METHOD("SetTexParamsAntiAlias", Director_SetTexParamsAntiAlias, METH_VARARGS),
    RPG_METHOD("IsTexParamsAntiAlias", Director_IsTexParamsAntiAlias, METH_NOARGS),
    RPG_METHOD("SetDefaultTexturePixelFormat", Director_SetDefaultTexturePixelFormat, METH_VARARGS),
    RPG_METHOD("GetDefaultTexturePixelFormat", Director_GetDefaultTexturePixelFormat, METH_NOARGS),
    RPG_METHOD("GetPushToken", Director_GetPushToken, METH_NOARGS),
};
static_assert(sizeof(s_DirectorOwn) / sizeof(s_DirectorOwn[0]) == 30,
              "CDirector has 30 own methods");

}  // namespace

RPG_METHOD_LIST(Director, Ref, s_DirectorOwn)
RPG_CLASS(Director, "CDirector", "Director", 0, nullptr);
