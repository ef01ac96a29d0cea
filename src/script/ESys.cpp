// Module ESys: the system services scripts call as plain functions. It holds
// what has landed of them so far: the animation-configuration preload.
#include "src/script/ScriptModules.h"
#include "src/script/wrap/Args.h"
#include "src/sprite/bind/Sprite2DScript.h"

namespace {

// PreloadSpriteAnimConfigAsync(path, callback, value): loads the
// configuration and its sheet in the background, then calls callback(value).
PyObject* PreloadSpriteAnimConfigAsync(PyObject*, PyObject* args) {
  wrap::TextArg path;
  PyObject* callback = nullptr;
  int value = 0;
  if (!PyArg_ParseTuple(args, "O&Oi:PreloadSpriteAnimConfigAsync", wrap::textArg, &path, &callback,
                        &value))
    return nullptr;
  rpgcore::PreloadSpriteAnimConfigAsync(path.str(), callback, value);
  Py_RETURN_NONE;
}

PyObject* ClearAllSpriteAnimConfig(PyObject*, PyObject*) {
  rpgcore::ClearAllSpriteAnimConfig();
  Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"PreloadSpriteAnimConfigAsync", PreloadSpriteAnimConfigAsync, METH_VARARGS, nullptr},
    {"ClearAllSpriteAnimConfig", ClearAllSpriteAnimConfig, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "ESys", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

namespace Python {
PyObject* SysInit() { return PyModule_Create(&g_module); }
}  // namespace Python
