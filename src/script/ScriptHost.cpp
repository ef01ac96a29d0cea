// The script host's life cycle on the interpreter side.
#include "src/script/ScriptHost.h"

#include <climits>
#include <cstring>

#include "src/script/Log.h"
#include "src/script/PackImporter.h"
#include "src/script/Python.h"
#include "src/script/ScriptPack.h"

PyObject* g_PyLoopFunc = nullptr;
PyObject* g_pyDict = nullptr;
int s_isScriptpkg = 1;

namespace Python {
PyObject* s_initModule = nullptr;
}

// The module snapshot. Names present at creation (plus six encodings
// names) survive uninstall; every other module is stripped and dropped. Python 3 registers
// some start-up modules under a second name later (importlib._bootstrap is
// _frozen_importlib): those objects are kept by identity and only their
// extra name goes.
const char* const kStartupSnippet =
    "import builtins\n"
    "import sys\n"
    "class CEngineImporter:\n"
    "\tdef __init__(self):\n"
    "\t\tself.__prevModules=list(sys.modules.keys())\n"
    "\t\tself.__prevModules.extend(['encodings','encodings.builtins','encodings.codecs',"
    "'encodings.aliases','encodings.encodings','encodings.hex_codec'])\n"
    "\t\tself.__prevObjects=set(id(m) for m in sys.modules.values())\n"
    "\t\tself.__keep=list(sys.modules.values())\n"
    "\tdef uninstall(self):\n"
    "\t\tnewModules=sys.modules.copy()\n"
    "\t\tfor modul in list(newModules.keys()):\n"
    "\t\t\tif (modul in self.__prevModules) or (modul in sys.builtin_module_names):\n"
    "\t\t\t\tcontinue\n"
    "\t\t\tmobj=sys.modules[modul]\n"
    "\t\t\tif mobj is not None and id(mobj) not in self.__prevObjects:\n"
    "\t\t\t\tfor n in dir(mobj):\n"
    "\t\t\t\t\tif n in sys.builtin_module_names:\n"
    "\t\t\t\t\t\tcontinue\n"
    "\t\t\t\t\ttry:\n"
    "\t\t\t\t\t\tdelattr(mobj,n)\n"
    "\t\t\t\t\texcept Exception as e:\n"
    "\t\t\t\t\t\tprint('ERR: %s.%s'%(modul,n))\n"
    "\t\t\tdel(sys.modules[modul])\n"
    "\t\tdel newModules\n"
    "\t\timport gc\n"
    "\t\tgc.enable()\n"
    "\t\tgc.collect()\n"
    "\t\tfor obj in gc.garbage:\n"
    "\t\t\tfor n in dir(obj):\n"
    "\t\t\t\tif n in sys.builtin_module_names:\n"
    "\t\t\t\t\tcontinue\n"
    "\t\t\t\tif not n.startswith('__'):\n"
    "\t\t\t\t\ttry:\n"
    "\t\t\t\t\t\tdelattr(obj,n)\n"
    "\t\t\t\t\texcept:\n"
    "\t\t\t\t\t\tpass\n"
    "\t\tdel(gc.garbage[:])\n"
    "\t\tgc.disable()\n"
    "global g_engineImport\n"
    "g_engineImport=CEngineImporter()\n";

const char* const kRestartSnippet =
    "global g_engineImport\n"
    "if g_engineImport:\n"
    "\tg_engineImport.uninstall()\n"
    "\tg_engineImport=None\n"
    "import zipimport\n"
    "zipimport._zip_directory_cache.clear()\n"
    "clearList=[]\n"
    "for k in sys.path_importer_cache:\n"
    "\tif sys.path_importer_cache[k]:\n"
    "\t\tclearList.append(k)\n"
    "for k in clearList:\n"
    "\tdel(sys.path_importer_cache[k])\n"
    "clearList=[]\n"
    "g_engineImport=CEngineImporter()\n";

namespace {

// Runs source as file input in __main__'s namespace; false (error reported).
bool RunInMain(const char* source) {
  if (!g_pyDict) return false;
  PyObject* result = PyRun_String(source, Py_file_input, g_pyDict, g_pyDict);
  if (!result) {
    Python::PythonError();
    return false;
  }
  Py_DECREF(result);
  return true;
}

bool AppendSysPath(const std::string& entry) {
  PyObject* path = PySys_GetObject("path");  // borrowed
  if (!path || !PyList_Check(path)) {
    PyErr_Clear();
    path = PyList_New(0);
    if (!path || PySys_SetObject("path", path) < 0) {
      Py_XDECREF(path);
      Python::PythonError();
      return false;
    }
    Py_DECREF(path);
    path = PySys_GetObject("path");
  }
  // The directory goes in as a string value: quotes and backslashes in it
  // need no escaping.
  PyObject* text = PyUnicode_DecodeFSDefault(entry.c_str());
  if (!text || PyList_Append(path, text) < 0) {
    Py_XDECREF(text);
    Python::PythonError();
    return false;
  }
  Py_DECREF(text);
  return true;
}

}  // namespace

namespace Python {

int LoadInitModule() {
  RunInMain("import gc");
  RunInMain("gc.disable()");
  RunInMain("import sys");
  const std::string& dir = GetPythonHome();
  AppendSysPath(dir + "/Script.pkg");
  AppendSysPath(dir + "/Script.pkg/lib");
  if (!s_isScriptpkg) return 1;
  PyObject* init = PyImport_ImportModule("init");
  if (!init) {
    PythonError();
    return 1;
  }
  Py_XSETREF(s_initModule, init);
  return 0;
}

}  // namespace Python

void Start() {
  PyObject* mainModule = PyImport_ImportModule("__main__");
  if (mainModule) {
    g_pyDict = PyModule_GetDict(mainModule);  // borrowed; __main__ lives in sys.modules
    Py_DECREF(mainModule);
  }
  if (PyErr_Occurred()) PyErr_Print();
  if (!RunInMain(kStartupSnippet)) {
    // reported by RunInMain; the sequence goes on
  }
  StartCommon();
}

void StartCommon() {
  if (Python::LoadInitModule() != 0) {
    if (PyErr_Occurred()) PyErr_Print();
    return;
  }
  PyObject* mainModule = PyImport_ImportModule("main");
  if (!mainModule) {
    Common::Detail::CLog::Instance().Printf("canot load main");
    Python::PythonError();
    return;
  }
  PyObject* loop = PyObject_GetAttrString(mainModule, "Loop");
  Py_DECREF(mainModule);
  if (!loop) {
    Common::Detail::CLog::Instance().Printf("canot get main.Loop");
    Python::PythonError();
  }
  Py_XSETREF(g_PyLoopFunc, loop);
  Python::RunFunction("main", "Start", "", nullptr, "()");
}

int Loop(float seconds) {
  Python::FlushErrorRepeats();  // counts of repeated errors whose time is up
  if (!g_PyLoopFunc) return 0;
  PyObject* time = PyFloat_FromDouble(static_cast<double>(seconds));
  if (!time) {
    Python::PythonError();
    return 0;
  }
  PyObject* result = PyObject_CallOneArg(g_PyLoopFunc, time);
  Py_DECREF(time);
  if (!result) {
    // Counts as 0. Reported now: an exception left pending would poison the
    // next frame's call.
    Python::PythonError();
    return 0;
  }
  int answer = 0;
  if (result != Py_None) {
    // Games answer a plain int every frame: read it directly. Anything else
    // (a subclass, a value past int, a non-integer) takes the "i" parse, so
    // its result and its error report stay exactly the parser's.
    int overflow = 0;
    const long value = PyLong_CheckExact(result) ? PyLong_AsLongAndOverflow(result, &overflow) : 0;
    if (PyLong_CheckExact(result) && !overflow && value >= INT_MIN && value <= INT_MAX) {
      answer = static_cast<int>(value);
    } else if (!PyArg_Parse(result, "i", &answer)) {
      Python::PythonError();
      answer = 0;
    }
  }
  Py_DECREF(result);
  return answer;
}

void RestartScriptsBegin() {
  // The old run's repeats are written; the new run's first errors are whole.
  Python::FlushErrorRepeats(true);
  Python::ResetErrorReports();
  Py_CLEAR(g_PyLoopFunc);
  Py_CLEAR(Python::s_initModule);
  RunInMain(kRestartSnippet);
}

void RestartScriptsEnd(const std::string& scriptDir) {
  s_isScriptpkg = Python::SetPythonHome(scriptDir);
  RunInMain("import sys");
  RunInMain("sys.path=[]");
}

void PurgeScripts() {
  Python::RunFunction("main", "PurgeEngineVariable", "", nullptr, "()");
  Py_CLEAR(g_PyLoopFunc);
  Python::FlushErrorRepeats(true);
}
