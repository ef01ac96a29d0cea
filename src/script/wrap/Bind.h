// Small helpers for writing bound methods (see Class.h for declaring a class).
//
// Every bound method starts with RPG_SELF, which performs the dead-wrapper
// check: a wrapper without engine object writes the warning line and the
// method returns None before any argument is read.
#pragma once

#include "src/script/wrap/Class.h"
#include "src/script/wrap/Wrapper.h"

// Declares `obj` (T*) from self, or returns None after the warning.
#define RPG_SELF(T, nativeName, method)                 \
  T* obj = ::wrap::selfAs<T>(self, nativeName, method); \
  if (!obj) Py_RETURN_NONE

// Parses positional arguments, returning the parser's exception on failure.
#define RPG_ARGS(...) \
  if (!PyArg_ParseTuple(args, __VA_ARGS__)) return nullptr

namespace wrap {

inline PyObject* yesNo(bool v) { return PyLong_FromLong(v ? 1 : 0); }

// Raises TypeError "<method>: <what>" and returns null.
PyObject* failArg(const char* method, const char* what);

}  // namespace wrap
