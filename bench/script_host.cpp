// Script host costs beside their bare peers, in one run:
// - one frame's main.Loop call through the host (the application delegate's
//   update hook) against the bare call a host must make: the accumulated
//   time as a float, PyObject_CallOneArg, and the answer read as an integer.
//   Loop returns 0, as games do on every frame they go on;
// - importing 300 modules from Script.pkg against importing the same
//   compiled modules from a stored (uncompressed) zip through zipimport.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/app/AppDelegate.h"
#include "src/script/Log.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptPack.h"
#include "src/script/ScriptPackBuilder.h"

namespace {

constexpr int kModules = 300;

std::string g_dir;

std::string ModuleSource(int i) {
  return "VALUE = " + std::to_string(i) +
         "\n"
         "def f(x):\n    return x + VALUE\n"
         "class C:\n    def m(self, a, b=2):\n        return [a, b, {'k': a}]\n"
         "TABLE = {str(n): n * n for n in range(20)}\n";
}

void Setup() {
  if (!g_dir.empty()) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  if (!Python::InitInterpreter()) std::abort();
  g_dir = (std::filesystem::temp_directory_path() /
           ("rpgcore_bench_script_" + std::to_string(getpid())))
              .string();
  std::filesystem::create_directories(g_dir);

  // The same compiled modules in both containers.
  ScriptPack::Builder builder;
  PyObject* external = PyImport_ImportModule("_frozen_importlib_external");
  PyObject* magic = PyObject_GetAttrString(external, "MAGIC_NUMBER");
  std::string header(PyBytes_AS_STRING(magic), 4);
  header.append(12, '\0');  // flags 0, mtime and size unchecked without a source
  Py_DECREF(magic);
  Py_DECREF(external);
  int error = 0;
  zip_t* zip = zip_open((g_dir + "/mods.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  std::vector<std::string> pycs;
  pycs.reserve(kModules + 1);
  for (int i = 0; i < kModules; ++i) {
    std::string name = "bm_mod" + std::to_string(i);
    std::vector<unsigned char> code;
    std::string why;
    if (!ScriptPack::CompileModule(ModuleSource(i), name + ".py", &code, &why)) std::abort();
    pycs.push_back(header + std::string(code.begin(), code.end()));
    zip_source_t* source = zip_source_buffer(zip, pycs.back().data(), pycs.back().size(), 0);
    zip_int64_t index = zip_file_add(zip, (name + ".pyc").c_str(), source, ZIP_FL_OVERWRITE);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    builder.Add(name + ".o", std::move(code));
  }
  if (zip_close(zip) != 0) std::abort();
  std::string why;
  if (!builder.Write(g_dir + "/Script.pkg", &why)) std::abort();

  // The per-frame function.
  PyObject* module = PyImport_AddModule("bm_main");
  PyObject* dict = PyModule_GetDict(module);
  PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins());
  PyObject* r = PyRun_String("def Loop(t):\n    return 0\n", Py_file_input, dict, dict);
  if (!r) std::abort();
  Py_DECREF(r);
  g_PyLoopFunc = PyObject_GetAttrString(module, "Loop");
}

void BM_LoopThroughHost(benchmark::State& state) {
  Setup();
  static AppDelegate* app = new AppDelegate();  // one per process, as under a host
  for (auto _ : state) app->applicationUpdate(0.016f);
}
BENCHMARK(BM_LoopThroughHost);

void BM_LoopBareCallOneArg(benchmark::State& state) {
  Setup();
  float t = 0;
  long quit = 0;
  for (auto _ : state) {
    t += 0.016f;
    PyObject* seconds = PyFloat_FromDouble(static_cast<double>(t));
    PyObject* result = PyObject_CallOneArg(g_PyLoopFunc, seconds);
    Py_DECREF(seconds);
    quit += PyLong_AsLong(result);
    Py_DECREF(result);
  }
  if (quit != 0) state.SkipWithError("Loop answered non-zero");
}
BENCHMARK(BM_LoopBareCallOneArg);

// Imports the 300 modules through sys.path = [entry]; each round starts with
// none of them loaded (the entry's importer stays cached, as in a game).
void ImportAll(benchmark::State& state, const std::string& entry) {
  Setup();
  PyObject* path = PySys_GetObject("path");
  PyList_SetSlice(path, 0, PyList_GET_SIZE(path), nullptr);
  PyObject* text = PyUnicode_FromString(entry.c_str());
  PyList_Append(path, text);
  Py_DECREF(text);
  std::vector<PyObject*> names;
  for (int i = 0; i < kModules; ++i)
    names.push_back(PyUnicode_FromString(("bm_mod" + std::to_string(i)).c_str()));
  PyObject* modules = PyImport_GetModuleDict();
  for (auto _ : state) {
    for (PyObject* name : names) {
      PyObject* module = PyImport_Import(name);
      if (!module) {
        PyErr_Print();
        state.SkipWithError("import failed");
        return;
      }
      Py_DECREF(module);
    }
    state.PauseTiming();
    for (PyObject* name : names) PyDict_DelItem(modules, name);
    state.ResumeTiming();
  }
  for (PyObject* name : names) Py_DECREF(name);
  PyList_SetSlice(path, 0, PyList_GET_SIZE(path), nullptr);
  state.SetItemsProcessed(state.iterations() * kModules);
}

void BM_Import300FromScriptPkg(benchmark::State& state) {
  Setup();
  if (Python::SetPythonHome(g_dir) != 1) std::abort();
  ImportAll(state, g_dir + "/Script.pkg");
}
BENCHMARK(BM_Import300FromScriptPkg)->Unit(benchmark::kMillisecond);

void BM_Import300FromStoredZip(benchmark::State& state) {
  Setup();
  ImportAll(state, g_dir + "/mods.zip");
}
BENCHMARK(BM_Import300FromStoredZip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_dir.empty()) std::filesystem::remove_all(g_dir);
  return 0;
}
