// The map's script side: the callers of MapHooks that reach the map script
// module "mapmgr" and the roles' script objects, and module EMap.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace rpgcore {

// The map script module, imported on each call (a restart makes a new one).
inline constexpr const char* kMapScriptModule = "mapmgr";

// Installs the callers as the map's engine hooks, and makes scripts'
// CSprite2D objects map roles (start-up, once the interpreter runs).
// Frame-loop thread.
void installMapScriptHooks();

}  // namespace rpgcore

// Module EMap: CMapObject and CMapSceneManager.
PyObject* MapInit();
