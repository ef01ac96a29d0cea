// Module ENet: the network client class CNetClient and LuaMarshalLoads.
// Registered by the script host in the module table (src/app/AppDelegate.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rpgcore {

// Creates the module (a new reference), or null with the error set.
PyObject* ENetInit();

}  // namespace rpgcore
