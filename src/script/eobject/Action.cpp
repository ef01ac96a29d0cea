// CAction, the base of every action class, and CCallFunc.
#include "engine/actions/Action.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"
#include "src/script/wrap/ScriptCallFunc.h"

using engine::Action;

namespace {

PyObject* Action_SetTag(PyObject* self, PyObject* args) {
  RPG_SELF(Action, "Action", "SetTag");
  int tag;
  RPG_ARGS("i", &tag);
  obj->setTag(tag);
  Py_RETURN_NONE;
}

PyObject* Action_GetTag(PyObject* self, PyObject*) {
  RPG_SELF(Action, "Action", "GetTag");
  return PyLong_FromLong(obj->getTag());
}

// Reverse and Clone hand the new action out in a wrapper of the same script
// type as the one called.
PyObject* Action_Reverse(PyObject* self, PyObject*) {
  RPG_SELF(Action, "Action", "Reverse");
  return wrap::wrapperFor(obj->reverse(), Py_TYPE(self));
}

PyObject* Action_Clone(PyObject* self, PyObject*) {
  RPG_SELF(Action, "Action", "Clone");
  return wrap::wrapperFor(obj->clone(), Py_TYPE(self));
}

PyMethodDef s_ActionOwn[] = {
    RPG_METHOD("SetTag", Action_SetTag, METH_VARARGS),
    RPG_METHOD("GetTag", Action_GetTag, METH_NOARGS),
    RPG_METHOD("Reverse", Action_Reverse, METH_NOARGS),
    RPG_METHOD("Clone", Action_Clone, METH_NOARGS),
};

int CallFunc_Init(PyObject* self, PyObject* args, PyObject*) {
  return wrap::initLink(self, wrap::ScriptCallFunc::createFromArgs(args));
}

}  // namespace

RPG_METHOD_LIST(Action, Ref, s_ActionOwn)
RPG_CLASS(Action, "CAction", "Action", 1, nullptr);
RPG_METHOD_LIST_SAME(CallFunc, Action)
RPG_CLASS(CallFunc, "CCallFunc", "CallFunc", 1, CallFunc_Init);
