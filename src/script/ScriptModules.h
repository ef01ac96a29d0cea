// Native script modules: how the host puts them into the interpreter.
//
// A module is a create function returning a new module object (normally
// PyModule_Create on a static PyModuleDef). The script host registers them
// once the interpreter is up, in the documented order (see AppInit in
// src/app/AppDelegate.cpp); they live in sys.modules and so survive every
// restart (they belong to the start-up snapshot).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace Python {

using ModuleCreate = PyObject* (*)();

// Creates the module and stores it in sys.modules under `name`. A failure is
// reported (PythonError) and false returned; nothing else changes.
bool RegisterModule(const char* name, ModuleCreate create);

// Module EDebug (engine log, side logs, error file).
PyObject* DebugInit();
// Module ESys (system services).
PyObject* SysInit();

}  // namespace Python
