// The map's hooks as calls into scripts: touches to "MapTouchBegan" and its
// siblings through the script engine (the touch and event wrappers of an
// ordinary dispatch), loading progress to "OnMapLoading", the flying hero's
// moves to "MapUpdatePos", the hero's cells, jumps and track to
// "HeroUpdatePos", "HeroWalkInJump" and "HeroWalkTo", and the roles'
// opacity, facing and walk ends to their own "SetOpacity", "SetOrientation"
// and "WalkEnd". Script errors are reported, never raised; without an
// interpreter nothing is called.
#include "src/map/bind/MapScript.h"

#include "engine/base/ScriptSupport.h"
#include "src/map/MapHooks.h"
#include "src/map/MyMap.h"
#include "src/map/bind/MapSprite2D.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/wrap/Wrapper.h"

namespace rpgcore {
namespace {

const char* touchFunction(MapTouchPhase phase) {
  switch (phase) {
    case MapTouchPhase::Began:
      return "MapTouchBegan";
    case MapTouchPhase::Moved:
      return "MapTouchMoved";
    case MapTouchPhase::Ended:
      return "MapTouchEnded";
    case MapTouchPhase::Cancelled:
      return "MapTouchCancelled";
  }
  return nullptr;
}

// The map script module (new reference), imported again when it is not
// there yet; null (reported) when it cannot be imported.
PyObject* mapModule() {
  if (!Python::IsInterpreterStarted()) return nullptr;
  PyObject* module = PyImport_ImportModule(kMapScriptModule);
  if (!module) Python::PythonError();
  return module;
}

// The module function's own call: nothing when the module has no such
// attribute; otherwise called with `args` (stolen) when it is callable,
// an error printed and cleared.
void callOwn(const char* name, PyObject* args) {
  if (!args) {
    Python::PythonError();
    return;
  }
  PyObject* module = mapModule();
  if (!module) {
    Py_DECREF(args);
    return;
  }
  PyObject* fn =
      PyObject_HasAttrString(module, name) ? PyObject_GetAttrString(module, name) : nullptr;
  PyErr_Clear();
  if (fn && PyCallable_Check(fn)) {
    PyObject* r = PyObject_Call(fn, args, nullptr);
    if (!r) Python::PythonError();
    Py_XDECREF(r);
  }
  Py_XDECREF(fn);
  Py_DECREF(args);
  Py_DECREF(module);
}

bool touch(MyMap*, MapTouchPhase phase, engine::Touch* touch, engine::Event* event) {
  engine::ScriptEngineProtocol* engine = engine::ScriptEngineManager::getScriptEngine();
  if (!engine) return false;
  PyObject* module = mapModule();
  if (!module) return false;
  // The function's answer is not read: the module being there claims the touch.
  engine->executeTouchEvent(module, touchFunction(phase), touch, event, false);
  Py_DECREF(module);
  return true;
}

void heroMoved(MyMap*, float x, float y) {
  if (!Python::IsInterpreterStarted()) return;
  Python::RunFunction(kMapScriptModule, "MapUpdatePos", "", nullptr, "(ff)", static_cast<double>(x),
                      static_cast<double>(y));
}

void loadingProgress(MyMap* map, float progress) {
  if (!Python::IsInterpreterStarted() || !map) return;
  PyObject* w = wrap::wrapperFor(map, &PY_MyMapType, 1);
  if (!w) {
    Python::PythonError();
    return;
  }
  callOwn("OnMapLoading", Py_BuildValue("(Nf)", w, static_cast<double>(progress)));
}

void heroCell(MyMap*, int gx, int gy) {
  if (!Python::IsInterpreterStarted()) return;
  Python::RunFunction(kMapScriptModule, "HeroUpdatePos", "", nullptr, "(ii)", gx, gy);
}

void heroJump(MyMap*, int x, int y, int id) {
  if (!Python::IsInterpreterStarted()) return;
  Python::RunFunction(kMapScriptModule, "HeroWalkInJump", "", nullptr, "(iii)", x, y, id);
}

void heroTrack(MyMap*, int startX, int startY, const std::vector<int>& moves) {
  if (!Python::IsInterpreterStarted()) return;
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(moves.size()));
  if (!list) {
    Python::PythonError();
    return;
  }
  for (size_t i = 0; i < moves.size(); ++i)
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyLong_FromLong(moves[i]));
  callOwn("HeroWalkTo", Py_BuildValue("(iiN)", startX, startY, list));
}

// Calls a role's own method; the handler may drop the last other reference
// to its own wrapper.
template <class... A>
void callRole(engine::Ref* role, const char* method, const char* format, A... args) {
  if (!role || !Python::IsInterpreterStarted()) return;
  PyObject* wrapper = wrap::liveWrapper(role);
  if (!wrapper) return;
  Py_INCREF(wrapper);
  Python::RunMethod(wrapper, method, "", nullptr, format, args...);
  Py_DECREF(wrapper);
}

void roleOpacity(engine::Ref* role, int opacity) { callRole(role, "SetOpacity", "(i)", opacity); }

void roleOrientation(engine::Ref* role, int facing) {
  callRole(role, "SetOrientation", "(i)", facing);
}

void roleWalkEnd(engine::Ref* role, bool stopped) {
  callRole(role, "WalkEnd", "(N)", PyBool_FromLong(stopped ? 1 : 0));
}

}  // namespace

void installMapScriptHooks() {
  MapHooks hooks;
  hooks.touch = touch;
  hooks.heroMoved = heroMoved;
  hooks.loadingProgress = loadingProgress;
  hooks.heroCell = heroCell;
  hooks.heroJump = heroJump;
  hooks.heroTrack = heroTrack;
  hooks.roleOpacity = roleOpacity;
  hooks.roleOrientation = roleOrientation;
  hooks.roleWalkEnd = roleWalkEnd;
  MapHookSeam::setEngine(hooks);
  installMapSprites();
}

}  // namespace rpgcore
