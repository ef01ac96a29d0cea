// A script callback called back later with one integer: the form the
// asynchronous preloads use (sheets, animation configurations).
//
// A bound method is kept as a weak reference to its instance plus the
// method's name (only a bound method found under that name is called); a
// plain function is kept strongly and called directly; anything else, None
// included, means no callback (an empty function). Errors raised by the call
// are reported through the script error reporter.
// Frame-loop thread, interpreter lock held (also where the function is
// copied or destroyed).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <functional>

namespace wrap {

std::function<void(int)> valueCallback(PyObject* callback);

}  // namespace wrap
