// The animation-configuration preload as scripts call it (the system-services
// module's PreloadSpriteAnimConfigAsync and ClearAllSpriteAnimConfig).
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

namespace rpgcore {

// Preloads `name` with its sheet, then calls `callback(value)`: a bound
// method (held weakly: a dead instance is not called) or a plain function;
// any other callback is ignored and the preload still happens.
void PreloadSpriteAnimConfigAsync(const std::string& name, PyObject* callback, int value);
// Frees every cached configuration; pending callbacks are never called.
void ClearAllSpriteAnimConfig();

}  // namespace rpgcore
