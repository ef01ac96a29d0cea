// The call helpers: RunFunction, RunMethod, ConvertResult, getScriptTarget,
// GetFormatString.
#include <cstdio>
#include <cstring>

#include "src/script/Log.h"
#include "src/script/Python.h"

namespace Python {

namespace {

// Shared by every GetFormatString caller, so the text has to be used or copied before anything
// else formats; PythonError, for one, copies each frame line into a std::string.
char g_formatBuffer[4096];
// Keeps the last string result alive so a "s" result pointer stays valid
// after the call result is dropped.
PyObject* g_lastStringResult = nullptr;

// Builds the argument tuple; a single value is wrapped, "" gives ().
PyObject* BuildArgs(const char* format, va_list args) {
  // A null format counts as "" here, so both call the target without arguments.
  if (!format || !*format) return PyTuple_New(0);
  PyObject* built = Py_VaBuildValue(format, args);
  // "(i)" with 7 already builds the tuple (7,) and passes through; "i" with 7 builds a bare int,
  // which is wrapped below. A null result also leaves here, its exception still pending for the
  // caller.
  if (!built || PyTuple_Check(built)) return built;
  PyObject* tuple = PyTuple_Pack(1, built);
  // PyTuple_Pack takes its own reference, so this one is dropped whether or not the pack
  // succeeded.
  Py_DECREF(built);
  return tuple;
}

// Matches a lone string format such as "s" or "s#". The format[0] test comes first because strchr
// would also find the terminator of "szy".
bool IsStringFormat(const char* format) {
  return format[0] && std::strchr("szy", format[0]) && (format[1] == '\0' || format[1] == '#');
}

}  // namespace

int ConvertResult(PyObject* callResult, const char* resultFormat, void* result) {
  if (!callResult) {
    PythonError();
    return -1;
  }
  if (!result || !resultFormat || !*resultFormat) {
    Py_DECREF(callResult);
    return 0;
  }
  // Tested after the no-result case, so a function returning None still succeeds when the caller
  // wants no value.
  if (callResult == Py_None) {
    Py_DECREF(callResult);
    return -1;
  }
  if (!PyArg_Parse(callResult, resultFormat, result)) {
    PythonError();
    Py_DECREF(callResult);
    return -1;
  }
  if (std::strcmp(resultFormat, "O") == 0) return 0;  // the reference is the caller's now
  if (IsStringFormat(resultFormat)) {
    // The parsed pointer looks into this object's own storage, so the object is kept in place of
    // the previous one, whose string pointer may now dangle.
    Py_XSETREF(g_lastStringResult, callResult);
    return 0;
  }
  Py_DECREF(callResult);
  return 0;
}

int RunFunction(const char* module, const char* name, const char* resultFormat, void* result,
                const char* argFormat, ...) {
  if (!Py_IsInitialized()) return -1;  // no scripts yet (or any more)
  PyObject* mod = PyImport_ImportModule(module);
  if (!mod) {
    Common::Detail::CLog::Instance().Printf("Can't load %s", module);
    PythonError();
    return -1;
  }
  PyObject* func = PyObject_GetAttrString(mod, name);
  Py_DECREF(mod);
  if (!func) {
    Common::Detail::CLog::Instance().Printf("Can't get %s.%s", module, name);
    PythonError();
    return -1;
  }
  va_list args;
  va_start(args, argFormat);
  PyObject* tuple = BuildArgs(argFormat, args);
  va_end(args);
  if (!tuple) {
    Py_DECREF(func);
    return 1;  // the build error stays pending, as documented
  }
  PyObject* callResult = PyObject_Call(func, tuple, nullptr);
  Py_DECREF(func);
  Py_DECREF(tuple);
  return ConvertResult(callResult, resultFormat, result);
}

int VRunMethod(PyObject* object, const char* name, const char* resultFormat, void* result,
               const char* argFormat, va_list args) {
  if (!object || !name || !Py_IsInitialized()) return -1;
  if (!PyObject_HasAttrString(object, name)) {
    PythonError();  // nothing pending: a missing method is silent
    return -1;
  }
  PyObject* method = PyObject_GetAttrString(object, name);
  if (!method) {
    PythonError();
    return -1;
  }
  PyObject* tuple = BuildArgs(argFormat, args);
  if (!tuple) {
    Py_DECREF(method);
    PythonError();
    return -1;
  }
  PyObject* callResult = PyObject_Call(method, tuple, nullptr);
  Py_DECREF(tuple);
  int rc = ConvertResult(callResult, resultFormat, result);
  // Dropped only after the conversion; a bound method also holds its object, which keeps that
  // alive if the script lets go of it during the call.
  Py_DECREF(method);
  return rc;
}

int VRunCallable(PyObject* callable, const char* resultFormat, void* result, const char* argFormat,
                 va_list args) {
  // The callable is only borrowed, so the caller's reference has to last through the call.
  if (!callable || !Py_IsInitialized()) return -1;
  PyObject* tuple = BuildArgs(argFormat, args);
  if (!tuple) {
    PythonError();
    return -1;
  }
  PyObject* callResult = PyObject_Call(callable, tuple, nullptr);
  Py_DECREF(tuple);
  return ConvertResult(callResult, resultFormat, result);
}

int RunMethod(PyObject* object, const char* name, const char* resultFormat, void* result,
              const char* argFormat, ...) {
  va_list args;
  va_start(args, argFormat);
  int rc = VRunMethod(object, name, resultFormat, result, argFormat, args);
  va_end(args);
  return rc;
}

int RunMethod(PyObject* callable, const char* resultFormat, void* result, const char* argFormat,
              ...) {
  va_list args;
  va_start(args, argFormat);
  int rc = VRunCallable(callable, resultFormat, result, argFormat, args);
  va_end(args);
  return rc;
}

PyObject* getScriptTarget(PyObject* target) {
  if (!target) return nullptr;
  if (PyWeakref_Check(target)) {
    // The referent comes back borrowed and a dead one reads as None. A caller that runs script
    // code before using it should take its own reference first.
    PyObject* referent = PyWeakref_GetObject(target);
    return (referent && referent != Py_None) ? referent : nullptr;
  }
  return target;
}

const char* GetFormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Longer text is cut to 4095 characters plus the terminator. No argument may point into the
  // buffer itself, since source and destination would overlap.
  std::vsnprintf(g_formatBuffer, sizeof g_formatBuffer, format, args);
  va_end(args);
  return g_formatBuffer;
}

}  // namespace Python
