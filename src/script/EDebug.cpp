// Module EDebug: the engine log, side logs and error file for scripts.
//
// Text arguments take str (written as UTF-8) or bytes (written as they are,
// for GBK text the game still carries as byte strings). Printing never fails
// on what a text holds: surrogate escapes are written as the bytes they stand
// for, any other lone surrogate as its \uXXXX form, and a zero byte as \x00
// (a log line is text; it would end there). See wrap::logTextArg.
#include <cstring>
#include <string>

#include "src/script/Log.h"
#include "src/script/Python.h"
#include "src/script/ScriptModules.h"
#include "src/script/wrap/Args.h"

namespace {

PyObject* Print(PyObject*, PyObject* args) {
  std::string text;
  if (!PyArg_ParseTuple(args, "O&:Print", wrap::logTextArg, &text)) return nullptr;
  Common::Detail::CLog::Instance().Printf("%s", text.c_str());
  Py_RETURN_NONE;
}

PyObject* PrintError(PyObject*, PyObject* args) {
  std::string text;
  if (!PyArg_ParseTuple(args, "O&:PrintError", wrap::logTextArg, &text)) return nullptr;
  Python::EngineError(text.c_str(), false);
  Py_RETURN_NONE;
}

PyObject* ColorPrint(PyObject*, PyObject* args) {
  std::string colour, text;
  if (!PyArg_ParseTuple(args, "O&O&:ColorPrint", wrap::logTextArg, &colour, wrap::logTextArg,
                        &text))
    return nullptr;
  Common::Detail::CLog::Instance().Printf("%s", text.c_str());
  Py_RETURN_NONE;
}

PyObject* Output(PyObject*, PyObject* args) {
  std::string name, text;
  if (!PyArg_ParseTuple(args, "O&O&:Output", wrap::logTextArg, &name, wrap::logTextArg, &text))
    return nullptr;
  Common::Detail::CLogFile::Instance().OutputWithTime(name.c_str(), "%s", text.c_str());
  Py_RETURN_NONE;
}

PyObject* SetStdOut(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s:SetStdOut", &name)) return nullptr;
  Common::Detail::CLog::Instance().SetStdOut(name);
  Py_RETURN_NONE;
}

PyObject* SetStdErr(PyObject*, PyObject* args) {
  const char* path = nullptr;
  if (!PyArg_ParseTuple(args, "s:SetStdErr", &path)) return nullptr;
  Python::SetErrorFilePath(path);
  Py_RETURN_NONE;
}

PyObject* WaitInput(PyObject*, PyObject* args) {
  if (!PyArg_ParseTuple(args, ":WaitInput")) return nullptr;
  return PyUnicode_FromString("");
}

// importlib.reload without importlib: the game's sys.path holds only the
// pack entries, so the standard library's importlib may not be importable.
PyObject* Reload(PyObject* module, const char* name) {
  PyObject* bootstrap = PyImport_ImportModule("_frozen_importlib");
  if (!bootstrap) return nullptr;
  PyObject* path = Py_NewRef(Py_None);
  if (const char* dot = std::strrchr(name, '.')) {
    std::string parentName(name, static_cast<size_t>(dot - name));
    PyObject* parent = PyDict_GetItemString(PyImport_GetModuleDict(), parentName.c_str());
    Py_SETREF(path, parent ? PyObject_GetAttrString(parent, "__path__") : nullptr);
    if (!path) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ImportError, "parent %s not in sys.modules", parentName.c_str());
      Py_DECREF(bootstrap);
      return nullptr;
    }
  }
  PyObject* spec = PyObject_CallMethod(bootstrap, "_find_spec", "sOO", name, path, module);
  Py_DECREF(path);
  PyObject* result = nullptr;
  if (spec == Py_None) {
    PyErr_Format(PyExc_ModuleNotFoundError, "spec not found for the module '%s'", name);
  } else if (spec) {
    result = PyObject_CallMethod(bootstrap, "_exec", "OO", spec, module);
  }
  Py_XDECREF(spec);
  Py_DECREF(bootstrap);
  return result;
}

PyObject* ReloadModule(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s:ReloadModule", &name)) return nullptr;
  PyObject* module = PyImport_ImportModule(name);
  if (!module) return nullptr;
  PyObject* reloaded = Reload(module, name);
  Py_DECREF(module);
  if (!reloaded) return nullptr;
  Py_DECREF(reloaded);
  return PyLong_FromLong(1);
}

PyMethodDef g_methods[] = {
    {"Print", Print, METH_VARARGS, nullptr},
    {"PrintError", PrintError, METH_VARARGS, nullptr},
    {"ColorPrint", ColorPrint, METH_VARARGS, nullptr},
    {"Output", Output, METH_VARARGS, nullptr},
    {"SetStdOut", SetStdOut, METH_VARARGS, nullptr},
    {"SetStdErr", SetStdErr, METH_VARARGS, nullptr},
    {"WaitInput", WaitInput, METH_VARARGS, nullptr},
    {"ReloadModule", ReloadModule, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "EDebug", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

namespace Python {
PyObject* DebugInit() { return PyModule_Create(&g_module); }
}  // namespace Python
