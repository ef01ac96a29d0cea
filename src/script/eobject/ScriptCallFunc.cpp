// The call-function action for scripts.
#include "src/script/eobject/ScriptCallFunc.h"

#include "src/script/Python.h"

using wrap::ScriptTarget;

namespace eobject {
namespace {

// One empty tuple for calls without extra arguments.
PyObject* emptyTuple() {
  // Created on the first call and kept from then on. Callers borrow it and must not release it.
  static PyObject* empty = PyTuple_New(0);
  return empty;
}

}  // namespace

// Every refusal returns null with no Python error left by this function, so a caller that wants an
// exception must raise its own.
ScriptCallFunc* ScriptCallFunc::createFromArgs(PyObject* args) {
  if (!args || PyTuple_GET_SIZE(args) < 1) return nullptr;
  PyObject* first = PyTuple_GET_ITEM(args, 0);
  if (!PyCallable_Check(first)) return nullptr;
  auto* action = new ScriptCallFunc();
  // A failed set may leave an exception pending, which is cleared because null alone reports the
  // refusal. The action is not yet autoreleased here, so it is deleted directly.
  if (!action->_target.set(first, ScriptTarget::Accept::MethodBuiltinOrCallable)) {
    PyErr_Clear();
    delete action;
    return nullptr;
  }
  Py_ssize_t n = PyTuple_GET_SIZE(args) - 1;
  // With a callable and 12 extras, n is cut from 12 to 10 and the slice from 1 to 11 keeps the
  // first ten.
  if (n > kMaxExtraArgs) n = kMaxExtraArgs;
  if (n > 0) action->_extra = PyTuple_GetSlice(args, 1, 1 + n);
  action->autorelease();
  return action;
}

// The slice is a reference this action owns; it is null when no extras were given.
ScriptCallFunc::~ScriptCallFunc() { Py_XDECREF(_extra); }

// Borrows the tuple; the caller still owns it afterwards. A named target is looked up on its
// object at each call, so a method replaced since construction is the one that runs.
void ScriptCallFunc::callWith(PyObject* tuple) {
  PyObject* target = _target.resolve();
  if (!target) return;  // the object died: nothing to do
  PyObject* fn = nullptr;
  if (_target.hasName()) {
    fn = PyObject_GetAttrString(target, _target.name().c_str());
    if (!fn) {
      Python::PythonError();
      return;
    }
    // The attribute may have become something else by now. Even a plain function stored on the
    // instance is neither a method nor a builtin, so it is skipped silently.
    if (!PyMethod_Check(fn) && !PyCFunction_Check(fn)) {
      Py_DECREF(fn);
      return;
    }
  } else {
    // Takes a reference so that both branches leave fn owned and the single release after the call
    // fits either.
    Py_INCREF(target);
    fn = target;
  }
  PyObject* result = PyObject_Call(fn, tuple, nullptr);
  Py_DECREF(fn);
  // A script error is reported here and goes no further, so the action's caller does not see it.
  if (!result) Python::PythonError();
  Py_XDECREF(result);
}

void ScriptCallFunc::execute() { callWith(_extra ? _extra : emptyTuple()); }

void ScriptCallFunc::executeWithLeadingArg(PyObject* leading) {
  if (_target.hasName()) {
    // Only a bound method is called when a name is set.
    PyObject* target = _target.resolve();
    if (!target) return;
    PyObject* fn = PyObject_GetAttrString(target, _target.name().c_str());
    if (!fn) {
      Python::PythonError();
      return;
    }
    // Stricter than callWith, which also accepts builtins. The lookup only serves this test;
    // callWith repeats it for the call.
    bool bound = PyMethod_Check(fn);
    Py_DECREF(fn);
    if (!bound) return;
  }
  Py_ssize_t extra = _extra ? PyTuple_GET_SIZE(_extra) : 0;
  PyObject* tuple = PyTuple_New(1 + extra);
  if (!tuple) {
    Python::PythonError();
    return;
  }
  // PyTuple_SET_ITEM steals a reference, so one is added first and the caller keeps its own. With
  // extras (a, b) the tuple becomes (leading, a, b).
  Py_INCREF(leading);
  PyTuple_SET_ITEM(tuple, 0, leading);
  for (Py_ssize_t i = 0; i < extra; ++i) {
    PyObject* item = PyTuple_GET_ITEM(_extra, i);
    Py_INCREF(item);
    PyTuple_SET_ITEM(tuple, 1 + i, item);
  }
  callWith(tuple);
  Py_DECREF(tuple);
}

}  // namespace eobject
