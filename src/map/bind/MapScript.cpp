// The map's hooks as calls into scripts: touches to "MapTouchBegan" and its
// siblings through the script engine (the touch and event wrappers of an
// ordinary dispatch), the flying hero's moves to "MapUpdatePos", and the
// mask's opacity to the role's own "SetOpacity". Script errors are
// reported, never raised; without an interpreter nothing is called.
#include "src/map/bind/MapScript.h"

#include "engine/base/ScriptSupport.h"
#include "src/map/MapHooks.h"
#include "src/map/MyMap.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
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

bool touch(MyMap*, MapTouchPhase phase, engine::Touch* touch, engine::Event* event) {
  engine::ScriptEngineProtocol* engine = engine::ScriptEngineManager::getScriptEngine();
  if (!engine || !Python::IsInterpreterStarted()) return false;
  PyObject* module = PyImport_ImportModule(kMapScriptModule);
  if (!module) {
    Python::PythonError();
    return false;
  }
  bool began = phase == MapTouchPhase::Began;
  int result = engine->executeTouchEvent(module, touchFunction(phase), touch, event, began);
  Py_DECREF(module);
  return result != 0;
}

void heroMoved(MyMap*, float x, float y) {
  if (!Python::IsInterpreterStarted()) return;
  Python::RunFunction(kMapScriptModule, "MapUpdatePos", "", nullptr, "(ff)", static_cast<double>(x),
                      static_cast<double>(y));
}

void roleOpacity(engine::Ref* role, int opacity) {
  if (!role || !Python::IsInterpreterStarted()) return;
  PyObject* wrapper = wrap::liveWrapper(role);
  if (!wrapper) return;
  // The handler may drop the last other reference to its own wrapper.
  Py_INCREF(wrapper);
  Python::RunMethod(wrapper, "SetOpacity", "", nullptr, "(i)", opacity);
  Py_DECREF(wrapper);
}

}  // namespace

void installMapScriptHooks() {
  MapHooks hooks;
  hooks.touch = touch;
  hooks.heroMoved = heroMoved;
  hooks.roleOpacity = roleOpacity;
  MapHookSeam::setEngine(hooks);
}

}  // namespace rpgcore
