// Starting and ending the embedded interpreter.
//
// The interpreter starts isolated from the machine it runs on: no site
// module, no user site, no PYTHON* variables, no signal handlers (the host
// owns the process), in UTF-8 mode whatever the locale. Start-up reads the system's standard
// library; once up, sys.path is emptied and the game's modules come from the script pack.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "src/script/Log.h"
#include "src/script/PackImporter.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/ScriptPack.h"

#ifndef RPGCORE_PYTHON_STDLIB
#define RPGCORE_PYTHON_STDLIB "/usr/lib/python3.11"
#endif

namespace Python {

namespace {

std::string g_home;
bool g_started = false;

bool AppendPath(PyConfig& config, const std::string& path) {
  std::wstring wide(path.begin(), path.end());  // the stdlib path is ASCII
  return !PyStatus_Exception(PyWideStringList_Append(&config.module_search_paths, wide.c_str()));
}

}  // namespace

bool RegisterModule(const char* name, ModuleCreate create) {
  PyObject* module = create ? create() : nullptr;
  if (!module) {
    Common::Detail::CLog::Instance().Printf("ERROR: cannot create module %s", name);
    PythonError();
    return false;
  }
  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  int rc = PyDict_SetItemString(modules, name, module);
  Py_DECREF(module);
  if (rc < 0) {
    PythonError();
    return false;
  }
  return true;
}

bool IsInterpreterStarted() { return g_started; }

bool InitInterpreter() {
  if (g_started) return true;
  // UTF-8 mode, still isolated: file names, open()'s default and the
  // standard streams are UTF-8 whatever the process locale (the C locale
  // would make them ASCII), and names that are not UTF-8 pass as surrogate
  // escapes and go back to their own bytes.
  PyPreConfig preconfig;
  PyPreConfig_InitIsolatedConfig(&preconfig);
  preconfig.utf8_mode = 1;
  PyStatus pre = Py_PreInitialize(&preconfig);
  if (PyStatus_Exception(pre)) {
    Common::Detail::CLog::Instance().Printf("ERROR: the script interpreter did not start: %s",
                                            pre.err_msg ? pre.err_msg : "bad configuration");
    return false;
  }
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.site_import = 0;
  config.user_site_directory = 0;
  config.use_environment = 0;
  config.install_signal_handlers = 0;
  config.write_bytecode = 0;
  config.parse_argv = 0;
  config.pathconfig_warnings = 0;
  config.buffered_stdio = 0;  // script prints interleave with the host's output
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, "rpgcore");
  char self[4096];
  ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength > 0 && !PyStatus_Exception(status)) {
    self[selfLength] = '\0';
    status = PyConfig_SetBytesString(&config, &config.executable, self);  // no PATH search
  }
  const std::string stdlib = RPGCORE_PYTHON_STDLIB;
  // The prefix the standard library lives under (/usr for /usr/lib/python3.11):
  // with it given, start-up probes nothing around the executable.
  std::string prefix = stdlib.substr(0, stdlib.rfind('/'));
  prefix = prefix.substr(0, prefix.rfind('/'));
  if (!PyStatus_Exception(status))
    status = PyConfig_SetBytesString(&config, &config.home, prefix.empty() ? "/" : prefix.c_str());
  config.module_search_paths_set = 1;
  bool ok = !PyStatus_Exception(status) && AppendPath(config, stdlib) &&
            AppendPath(config, stdlib + "/lib-dynload");
  if (ok) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (!ok || PyStatus_Exception(status)) {
    Common::Detail::CLog::Instance().Printf("ERROR: the script interpreter did not start: %s",
                                            status.err_msg ? status.err_msg : "bad configuration");
    return false;
  }
  g_started = true;
  // Nothing on disk is searched any more: game modules come from the pack
  // entries LoadInitModule appends, the table's extension modules from the
  // system's lib-dynload (InstallImportHooks).
  PyObject* empty = PyList_New(0);
  if (!empty || PySys_SetObject("path", empty) < 0) PythonError();
  Py_XDECREF(empty);
  if (!InstallImportHooks(stdlib + "/lib-dynload")) PythonError();
  InstallStreamSinks();
  return true;
}

void EndInterpreter() {
  if (!g_started) return;
  FlushErrorRepeats(true);
  Py_CLEAR(g_PyLoopFunc);
  Py_CLEAR(s_initModule);
  g_pyDict = nullptr;
  UninstallImportHooks();
  Py_FinalizeEx();
  g_started = false;
}

int SetPythonHome(const std::string& dir) {
  g_home = dir;
  return ScriptPack::PF_LoadScriptFiles(dir.c_str());
}

const std::string& GetPythonHome() { return g_home; }

}  // namespace Python
