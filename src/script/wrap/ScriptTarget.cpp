// Stored script callbacks.
#include "src/script/wrap/ScriptTarget.h"

#include "src/script/Python.h"

namespace wrap {
namespace {

// Turns a script callback into a stored object plus method name, or a plain callable, and calls it
// later. The setters first clear the old target, so a refused callback leaves it empty. Both call
// paths go through callable(), which resolves the target and looks the name up afresh, so a method
// replaced in the meantime is picked up. They return -1 when it yields nothing.
bool isBuiltinBound(PyObject* cb) {
  if (!PyCFunction_Check(cb)) return false;
  PyObject* self = PyCFunction_GET_SELF(cb);
  return self && !PyModule_Check(self);
}

// A weak reference when the object takes one, else a strong one.
PyObject* weakOrStrong(PyObject* object) {
  PyObject* ref = PyWeakref_NewRef(object, nullptr);
  if (ref) return ref;
  PyErr_Clear();
  Py_INCREF(object);
  return object;
}

}  // namespace

std::string functionNameOf(PyObject* boundMethod) {
  PyObject* func = PyMethod_Check(boundMethod) ? PyMethod_GET_FUNCTION(boundMethod) : boundMethod;
  PyObject* name = PyObject_GetAttrString(func, "__name__");
  std::string out;
  if (name && PyUnicode_Check(name)) {
    // The text belongs to the name object, so it is copied before that reference is dropped.
    const char* s = PyUnicode_AsUTF8(name);
    if (s) out = s;
  }
  Py_XDECREF(name);
  PyErr_Clear();
  return out;
}

void ScriptTarget::clear() {
  Py_CLEAR(target_);
  name_.clear();
}

bool ScriptTarget::set(PyObject* cb, Accept rule) {
  clear();
  if (!cb || cb == Py_None) return false;
  if (PyMethod_Check(cb)) {
    PyObject* self = PyMethod_GET_SELF(cb);
    // The instance is referenced, not cb: a bound method object is usually temporary, and a weak
    // reference to it would soon die.
    target_ = PyWeakref_NewRef(self, nullptr);
    if (!target_) {
      PyErr_Clear();
      return false;
    }
    name_ = functionNameOf(cb);
    return true;
  }
  if (rule == Accept::MethodBuiltinOrCallable && isBuiltinBound(cb)) {
    // For items.append on a list, the list itself is held strongly, because lists take no weak
    // references, and name_ becomes "append". A module function such as len fails isBuiltinBound
    // and is kept below as a plain callable.
    target_ = weakOrStrong(PyCFunction_GET_SELF(cb));
    name_ = reinterpret_cast<PyCFunctionObject*>(cb)->m_ml->ml_name;
    return true;
  }
  bool ok = rule == Accept::MethodOrFunction ? PyFunction_Check(cb) : PyCallable_Check(cb) != 0;
  if (!ok) return false;
  Py_INCREF(cb);
  target_ = cb;
  return true;
}

bool ScriptTarget::setWeakObject(PyObject* object, const std::string& name) {
  clear();
  if (!object || object == Py_None) return false;
  target_ = PyWeakref_NewRef(object, nullptr);
  if (!target_) {
    PyErr_Clear();
    return false;
  }
  name_ = name;
  return true;
}

PyObject* ScriptTarget::resolve() const { return Python::getScriptTarget(target_); }

bool ScriptTarget::sameAs(const ScriptTarget& other) const {
  PyObject* a = resolve();
  // The null test keeps two empty or dead targets from comparing equal.
  return a && a == other.resolve() && name_ == other.name_;
}

PyObject* ScriptTarget::callable(bool allowBuiltin) const {
  PyObject* target = resolve();
  if (!target) return nullptr;
  if (name_.empty()) {
    Py_INCREF(target);
    return target;
  }
  PyObject* attr = PyObject_GetAttrString(target, name_.c_str());
  if (!attr) {
    PyErr_Clear();  // a missing method is silent
    return nullptr;
  }
  // A plain function stored on the instance under this name is refused, since it would be called
  // without self.
  if (PyMethod_Check(attr) || (allowBuiltin && PyCFunction_Check(attr))) return attr;
  Py_DECREF(attr);
  return nullptr;
}

int ScriptTarget::callWithTuple(bool allowBuiltin, const char* resultFormat, void* result,
                                PyObject* args) const {
  PyObject* fn = callable(allowBuiltin);
  if (!fn) return -1;
  PyObject* res = args ? PyObject_Call(fn, args, nullptr) : PyObject_CallNoArgs(fn);
  // This own reference keeps the callable alive even if the script replaces the target during the
  // call.
  Py_DECREF(fn);
  return Python::ConvertResult(res, resultFormat, result);
}

int ScriptTarget::call(bool allowBuiltin, const char* resultFormat, void* result,
                       const char* argFormat, ...) const {
  PyObject* fn = callable(allowBuiltin);
  if (!fn) return -1;
  va_list ap;
  va_start(ap, argFormat);
  int rc = Python::VRunCallable(fn, resultFormat, result, argFormat, ap);
  va_end(ap);
  Py_DECREF(fn);
  return rc;
}

}  // namespace wrap
