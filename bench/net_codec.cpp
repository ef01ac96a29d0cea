// The packet codec beside Python's struct, in one run: a 20-field mixed
// payload (integers of every width, three byte strings, a float and a
// double) packed and unpacked by the codec the ENet module uses
// (PacketWithFormatList, UnPackWithFormatList), and the same bytes packed and
// unpacked by struct.pack / struct.unpack with the equivalent layout, and by
// a precompiled struct.Struct. Every side starts from ready script objects
// and makes the script values (a list, a tuple) its callers would get.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "src/net/Frames.h"
#include "src/net/bind/PacketScript.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"

namespace {

PyObject* g_ns = nullptr;

void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_net_codec: %s failed\n", what);
  std::abort();
}

PyObject* Get(const char* name) {
  PyObject* v = PyDict_GetItemString(g_ns, name);
  Check(v != nullptr, name);
  return v;
}

const char* kScript =
    "import struct\n"
    "fmt = [1, 2, 4, 8, 's', 4, 2, 1, 8, 4.0, 's', 1, 2, 4, 8, 8.0, 2, 1, 's', 4]\n"
    "data = [7, -2, 123456, 2**40, b'hero', -9, 300, 255, 5, 1.5, b'north', 1, 2, 3, 4, 0.25,\n"
    "        6, 7, b'x', -1]\n"
    "layout = '>BhiQI4sihBQfI5sBhiQdhBI1si'\n"
    "values = []\n"
    "for f, d in zip(fmt, data):\n"
    "    if f == 's':\n"
    "        values += [len(d), d]\n"
    "    else:\n"
    "        values.append(d)\n"
    "pack_args = tuple([layout] + values)\n"
    "compiled = struct.Struct(layout)\n"
    "packed = struct.pack(*pack_args)\n"
    "spack, sunpack = struct.pack, struct.unpack\n"
    "cpack, cunpack = compiled.pack, compiled.unpack\n"
    "unpack_args = (layout, packed)\n";

void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  Check(Python::InitInterpreter(), "InitInterpreter");
  g_ns = PyDict_New();
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  PyObject* r = PyRun_String("import sys\nsys.path.append('/usr/lib/python3.11')\n", Py_file_input,
                             g_ns, g_ns);
  Check(r != nullptr, "path");
  Py_DECREF(r);
  r = PyRun_String(kScript, Py_file_input, g_ns, g_ns);
  Check(r != nullptr, "script");
  Py_DECREF(r);
  // The two sides write the same bytes (floats aside: the codec writes them
  // in the device's order, struct here in network order; the sizes match).
  std::vector<uint8_t> area(rpgcore::kMaxPayload);
  rpgcore::CPacketPush w(area.data(), rpgcore::kMaxPayload);
  Check(rpgcore::PacketWithFormatList(Get("data"), Get("fmt"), w), "pack");
  Check(w.GetLength() == PyBytes_GET_SIZE(Get("packed")), "same size");
}

void BM_Pack_Codec(benchmark::State& state) {
  Setup();
  PyObject* data = Get("data");
  PyObject* fmt = Get("fmt");
  std::vector<uint8_t> area(rpgcore::kMaxPayload);
  rpgcore::CPacketPush w(area.data(), rpgcore::kMaxPayload);
  for (auto _ : state) {
    w.Init();
    bool ok = rpgcore::PacketWithFormatList(data, fmt, w);
    benchmark::DoNotOptimize(ok);
  }
}

// struct's function fn called with the arguments in the tuple args
// (without its first, the layout, for a precompiled Struct's methods).
void CallStruct(benchmark::State& state, const char* fn, const char* args, bool withLayout) {
  Setup();
  PyObject* f = Get(fn);
  PyObject* all = Get(args);
  std::vector<PyObject*> argv;
  for (Py_ssize_t i = withLayout ? 0 : 1; i < PyTuple_GET_SIZE(all); ++i)
    argv.push_back(PyTuple_GET_ITEM(all, i));
  for (auto _ : state) {
    PyObject* r = PyObject_Vectorcall(f, argv.data(), argv.size(), nullptr);
    Check(r != nullptr, fn);
    Py_DECREF(r);
  }
}

void BM_Pack_StructPack(benchmark::State& s) { CallStruct(s, "spack", "pack_args", true); }
void BM_Pack_CompiledStruct(benchmark::State& s) { CallStruct(s, "cpack", "pack_args", false); }

void BM_Unpack_Codec(benchmark::State& state) {
  Setup();
  PyObject* fmt = Get("fmt");
  std::vector<uint8_t> area(rpgcore::kMaxPayload);
  rpgcore::CPacketPush w(area.data(), rpgcore::kMaxPayload);
  Check(rpgcore::PacketWithFormatList(Get("data"), fmt, w), "pack");
  rpgcore::CPacketPop in;
  for (auto _ : state) {
    in.Init(area.data(), w.GetLength());
    PyObject* v = rpgcore::UnPackWithFormatList(fmt, in);
    Check(v != nullptr && v != Py_None, "unpack");
    Py_DECREF(v);
  }
}

void BM_Unpack_StructUnpack(benchmark::State& s) { CallStruct(s, "sunpack", "unpack_args", true); }
void BM_Unpack_CompiledStruct(benchmark::State& s) {
  CallStruct(s, "cunpack", "unpack_args", false);
}

}  // namespace

BENCHMARK(BM_Pack_Codec);
BENCHMARK(BM_Pack_StructPack);
BENCHMARK(BM_Pack_CompiledStruct);
BENCHMARK(BM_Unpack_Codec);
BENCHMARK(BM_Unpack_StructUnpack);
BENCHMARK(BM_Unpack_CompiledStruct);

BENCHMARK_MAIN();
