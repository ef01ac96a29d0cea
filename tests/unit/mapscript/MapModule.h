// A fresh "mapmgr" made from source for each test, and running code in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "src/map/bind/MapScript.h"
#include "src/script/Python.h"

namespace maptest {

class MapModule {
 public:
  // Replaces "mapmgr" with a new module running `source`.
  void create(const char* source) {
    PyObject* modules = PyImport_GetModuleDict();
    PyDict_DelItemString(modules, rpgcore::kMapScriptModule);
    PyErr_Clear();
    PyObject* module = PyImport_AddModule(rpgcore::kMapScriptModule);  // borrowed
    ASSERT_NE(module, nullptr);
    dict_ = PyModule_GetDict(module);
    PyDict_SetItemString(dict_, "__builtins__", PyEval_GetBuiltins());
    run(source);
  }
  void run(const std::string& code) {
    PyObject* r = PyRun_String(code.c_str(), Py_file_input, dict_, dict_);
    if (!r) {
      PyErr_Print();
      ADD_FAILURE() << "script raised:\n" << code;
    }
    Py_XDECREF(r);
  }
  // repr() of an expression in the module.
  std::string repr(const std::string& expr) {
    PyObject* v = PyRun_String(("repr(" + expr + ")").c_str(), Py_eval_input, dict_, dict_);
    if (!v) {
      PyErr_Print();
      return "<raised>";
    }
    std::string s = PyUnicode_AsUTF8(v);
    Py_DECREF(v);
    return s;
  }

 private:
  PyObject* dict_ = nullptr;
};

}  // namespace maptest
