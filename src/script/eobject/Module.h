// Module EObject: the engine's scene graph, actions, timers, texts and
// caches for scripts. Its classes are rows of the class table
// (src/script/catalogue/Classes.def); each has its file in this folder.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Module EObject with every built class, in the documented order.
PyObject* ObjectModuleInit();
