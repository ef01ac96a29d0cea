// Roles as engine nodes and their script-side opacity call.
#include "src/map/MapRoleNode.h"

#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/wrap/Wrapper.h"

namespace rpgcore {

MapRoleNode* MapRoleNode::create() {
  auto* role = new MapRoleNode();
  role->autorelease();
  return role;
}

void MapRoleNode::callSetOpacity(int opacity) { callScriptSetOpacity(this, opacity); }

void callScriptSetOpacity(engine::Ref* object, int opacity) {
  if (!object || !Python::IsInterpreterStarted()) return;
  PyObject* wrapper = wrap::liveWrapper(object);
  if (!wrapper) return;
  // The handler may drop the last other reference to its own wrapper.
  Py_INCREF(wrapper);
  Python::RunMethod(wrapper, "SetOpacity", "", nullptr, "(i)", opacity);
  Py_DECREF(wrapper);
}

}  // namespace rpgcore
