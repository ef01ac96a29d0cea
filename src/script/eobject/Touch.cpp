// CEvent, CEventTouch and CTouch: what a touch handler receives.
#include "engine/events/Touch.h"
#include "engine/events/Event.h"
#include "engine/scene/Node.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"

using engine::Event;
using engine::Touch;

namespace {

PyObject* Event_GetType(PyObject* self, PyObject*) {
  RPG_SELF(Event, "Event", "GetType");
  return PyLong_FromLong(static_cast<int>(obj->getType()));
}

PyObject* Event_StopPropagation(PyObject* self, PyObject*) {
  RPG_SELF(Event, "Event", "StopPropagation");
  obj->stopPropagation();
  Py_RETURN_NONE;
}

PyObject* Event_IsStopped(PyObject* self, PyObject*) {
  RPG_SELF(Event, "Event", "IsStopped");
  return wrap::yesNo(obj->isStopped());
}

PyObject* Event_GetCurrentTarget(PyObject* self, PyObject*) {
  RPG_SELF(Event, "Event", "GetCurrentTarget");
  return wrap::wrapperFor(obj->getCurrentTarget(), &PY_NodeType);
}

PyMethodDef s_EventOwn[] = {
    RPG_METHOD("GetType", Event_GetType, METH_NOARGS),
    RPG_METHOD("StopPropagation", Event_StopPropagation, METH_NOARGS),
    RPG_METHOD("IsStopped", Event_IsStopped, METH_NOARGS),
    RPG_METHOD("GetCurrentTarget", Event_GetCurrentTarget, METH_NOARGS),
};

PyObject* Touch_Index(PyObject* self, PyObject*) {
  RPG_SELF(Touch, "Touch", "Index");
  return PyLong_FromLong(obj->getId());
}

#define TOUCH_POINT(Name, call)                       \
  PyObject* Touch_##Name(PyObject* self, PyObject*) { \
    RPG_SELF(Touch, "Touch", #Name);                  \
    engine::Vec2 p = obj->call();                     \
    return Py_BuildValue("ff", p.x, p.y);             \
  }

TOUCH_POINT(GetLocation, getLocation)
TOUCH_POINT(GetLocationInView, getLocationInView)
TOUCH_POINT(GetPreviousLocation, getPreviousLocation)
TOUCH_POINT(GetPreviousLocationInView, getPreviousLocationInView)

PyObject* Touch_Retain(PyObject* self, PyObject*) {
  RPG_SELF(Touch, "Touch", "Retain");
  obj->retain();
  Py_RETURN_NONE;
}

PyObject* Touch_Release(PyObject* self, PyObject*) {
  RPG_SELF(Touch, "Touch", "Release");
  // The wrapper's own reference is not the script's to give back.
  if (obj->getReferenceCount() > 1) obj->release();
  Py_RETURN_NONE;
}

PyMethodDef s_TouchOwn[] = {
    RPG_METHOD("Index", Touch_Index, METH_NOARGS),
    RPG_METHOD("GetLocation", Touch_GetLocation, METH_NOARGS),
    RPG_METHOD("GetLocationInView", Touch_GetLocationInView, METH_NOARGS),
    RPG_METHOD("GetPreviousLocation", Touch_GetPreviousLocation, METH_NOARGS),
    RPG_METHOD("GetPreviousLocationInView", Touch_GetPreviousLocationInView, METH_NOARGS),
    RPG_METHOD("Retain", Touch_Retain, METH_NOARGS),
    RPG_METHOD("Release", Touch_Release, METH_NOARGS),
};

}  // namespace

RPG_METHOD_LIST(Event, Ref, s_EventOwn)
RPG_CLASS(Event, "CEvent", "Event", 1, nullptr);
RPG_METHOD_LIST_SAME(EventTouch, Event)
RPG_CLASS(EventTouch, "CEventTouch", "EventTouch", 1, nullptr);
RPG_METHOD_LIST(Touch, Ref, s_TouchOwn)
RPG_CLASS(Touch, "CTouch", "Touch", 1, nullptr);
