// Module pysproto: sproto schemas and messages for scripts (see PySproto.cpp
// for the functions and the value mapping).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace pysproto {

// Creates the module (registered by the script host with the other modules).
PyObject* ModuleInit();

}  // namespace pysproto
