// EObject call costs beside their peers, in one run:
// - CNode.GetPos and CNode.SetPos called from a Python loop, against the same
//   two operations on the same engine::Node bound with pybind11. Each figure
//   is timed inside the interpreter around a loop of N calls, in the
//   thread's CPU time (time.thread_time), so a busy machine does not count.
// - a touch handed to a script handler (OnTouchBegan / OnTouchEnded through
//   a GLView's handleTouchesBegin/End): interpreter allocations per event,
//   beside the allocations of its peer, making and dropping the two wrappers
//   (CTouch and CEventTouch) a dispatch needs; blocks still held afterwards
//   (sys.getallocatedblocks) and native operator new calls per event.
// This file replaces the global operator new to count native allocations;
// GCC then sees its own free() under pybind11's inlined new/delete pairs.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <pybind11/pybind11.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/events/Event.h"
#include "engine/events/Touch.h"
#include "engine/scene/Node.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/AppEvents.h"
#include "src/script/events/PythonEngine.h"
#include "src/script/wrap/Wrapper.h"

namespace py = pybind11;

// Native allocations, counted only while a measurement asks for it.
namespace {
std::atomic<bool> g_countNew{false};
std::atomic<uint64_t> g_newCalls{0};
}  // namespace

void* operator new(size_t size) {
  if (g_countNew.load(std::memory_order_relaxed))
    g_newCalls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kCalls = 10000;  // calls per timed Python loop

// A view without a surface: enough for touch dispatch.
class TouchView : public engine::GLView {
 public:
  TouchView() { setFrameSize(960, 640); }
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

PyObject* g_ns = nullptr;  // the scripts' namespace
engine::Node* g_node = nullptr;
TouchView* g_view = nullptr;

void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_eobject_calls: %s failed\n", what);
  std::abort();
}

void Run(const char* code) {
  PyObject* r = PyRun_String(code, Py_file_input, g_ns, g_ns);
  Check(r != nullptr, code);
  Py_DECREF(r);
}

const char* kLoops =
    "from time import thread_time as clock\n"
    "def get_loop(o, n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        o.GetPos()\n"
    "    return clock() - t\n"
    "def set_loop(o, n):\n"
    "    r = range(n)\n"
    "    t = clock()\n"
    "    for _ in r:\n"
    "        o.SetPos(1.5, 2.5)\n"
    "    return clock() - t\n";

const char* kTouchScene =
    "class Pad(CLayer):\n"
    "    def OnTouchBegan(self, touch, event):\n"
    "        return True\n"
    "    def OnTouchEnded(self, touch, event):\n"
    "        pass\n"
    "scene = CScene()\n"
    "CDirector.GetInstance().RunWithScene(scene)\n"
    "pad = Pad()\n"
    "pad.SetTouchEnabled(1)\n"
    "pad.SetTouchMode(1)\n"
    "scene.AddChild(pad)\n";

void Frames(int n) {
  auto* d = engine::Director::getInstance();
  d->setFixedDeltaTime(1.0f / 60);
  for (int i = 0; i < n; ++i) d->mainLoop();
}

// Interpreter start as the script tests do it, then both bindings of one node.
void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  Check(Python::InitInterpreter(), "InitInterpreter");
  Check(Python::RegisterModule("EObject", ObjectModuleInit), "RegisterModule");
  events::PythonEngine::install();
  engine::Director::getInstance();
  events::AppEvents::instance().install();

  g_ns = PyDict_New();
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  Run("import sys\nsys.path.append('/usr/lib/python3.11')\nimport EObject\nfrom EObject import "
      "*\n");
  Run(kLoops);

  g_node = engine::Node::create();
  g_node->retain();
  PyObject* ours = wrap::wrapperFor(g_node, &PY_NodeType, 1);
  Check(ours != nullptr, "wrapperFor");
  PyDict_SetItemString(g_ns, "ours", ours);
  Py_DECREF(ours);

  // The peer: the same node through pybind11 (no ownership: the bench holds it).
  static PyModuleDef def{
      PyModuleDef_HEAD_INIT, "pbnode", nullptr, -1, nullptr, nullptr, nullptr, nullptr, nullptr};
  try {
    py::module_ m = py::module_::create_extension_module("pbnode", nullptr, &def);
    py::class_<engine::Node, std::unique_ptr<engine::Node, py::nodelete>>(m, "Node")
        .def("GetPos",
             [](const engine::Node& n) {
               const engine::Vec2& p = n.getPosition();
               return py::make_tuple(p.x, p.y);
             })
        .def("SetPos", [](engine::Node& n, float x, float y) { n.setPosition(x, y); });
    py::object theirs = py::cast(g_node, py::return_value_policy::reference);
    PyDict_SetItemString(g_ns, "theirs", theirs.ptr());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_eobject_calls: pybind11 setup: %s\n", e.what());
    std::abort();
  }
  Run("assert ours.GetPos() == theirs.GetPos()\n"
      "theirs.SetPos(3.0, 4.0)\nassert ours.GetPos() == (3.0, 4.0)\n"
      "ours.SetPos(5.0, 6.0)\nassert theirs.GetPos() == (5.0, 6.0)\n");

  g_view = new TouchView();
  engine::Director::getInstance()->setOpenGLView(g_view);
  g_view->release();
  Run(kTouchScene);
  Frames(2);
}

// Runs loop(object, kCalls) per iteration, timing what the interpreter timed.
void CallLoop(benchmark::State& state, const char* loop, const char* object) {
  Setup();
  PyObject* fn = PyDict_GetItemString(g_ns, loop);
  PyObject* obj = PyDict_GetItemString(g_ns, object);
  PyObject* n = PyLong_FromLong(kCalls);
  double total = 0;
  for (auto _ : state) {
    PyObject* r = PyObject_CallFunctionObjArgs(fn, obj, n, nullptr);
    Check(r != nullptr, loop);
    double seconds = PyFloat_AsDouble(r);
    Py_DECREF(r);
    state.SetIterationTime(seconds);
    total += seconds;
  }
  Py_DECREF(n);
  state.SetItemsProcessed(state.iterations() * kCalls);
  state.counters["ns/call"] = total * 1e9 / (double(state.iterations()) * kCalls);
}

void BM_GetPos_EObject(benchmark::State& s) { CallLoop(s, "get_loop", "ours"); }
void BM_GetPos_Pybind11(benchmark::State& s) { CallLoop(s, "get_loop", "theirs"); }
void BM_SetPos_EObject(benchmark::State& s) { CallLoop(s, "set_loop", "ours"); }
void BM_SetPos_Pybind11(benchmark::State& s) { CallLoop(s, "set_loop", "theirs"); }

// ---- allocations per touch event ----------------------------------------

// Counts every interpreter allocation (raw, mem and object domains).
struct CountingAllocator {
  PyMemAllocatorEx original[3];
  static inline uint64_t calls = 0;
  static void* Malloc(void* ctx, size_t n) {
    ++calls;
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->malloc(a->ctx, n);
  }
  static void* Calloc(void* ctx, size_t k, size_t n) {
    ++calls;
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->calloc(a->ctx, k, n);
  }
  static void* Realloc(void* ctx, void* p, size_t n) {
    ++calls;
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    return a->realloc(a->ctx, p, n);
  }
  static void Free(void* ctx, void* p) {
    auto* a = static_cast<PyMemAllocatorEx*>(ctx);
    a->free(a->ctx, p);
  }
  void install() {
    const PyMemAllocatorDomain domains[3] = {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ};
    for (int i = 0; i < 3; ++i) {
      PyMem_GetAllocator(domains[i], &original[i]);
      PyMemAllocatorEx hook{&original[i], Malloc, Calloc, Realloc, Free};
      PyMem_SetAllocator(domains[i], &hook);
    }
  }
  void remove() {
    const PyMemAllocatorDomain domains[3] = {PYMEM_DOMAIN_RAW, PYMEM_DOMAIN_MEM, PYMEM_DOMAIN_OBJ};
    for (int i = 0; i < 3; ++i) PyMem_SetAllocator(domains[i], &original[i]);
  }
};

Py_ssize_t AllocatedBlocks() {
  PyObject* sys = PyImport_ImportModule("sys");
  PyObject* r = PyObject_CallMethod(sys, "getallocatedblocks", nullptr);
  Py_ssize_t n = PyLong_AsSsize_t(r);
  Py_DECREF(r);
  Py_DECREF(sys);
  return n;
}

// One finger down and up on the pad: two events handed to the script.
void TouchOnce() {
  intptr_t id = 0;
  float x = 100, y = 100;
  g_view->handleTouchesBegin(1, &id, &x, &y);
  g_view->handleTouchesEnd(1, &id, &x, &y);
}

// The peer: the two wrappers one event needs, made for objects that already
// exist and dropped (each gives its reference back as it dies).
void TwoWrappers(engine::Touch* touch, engine::EventTouch* event) {
  PyObject* t = wrap::wrapperFor(touch, &PY_TouchType, 1);
  PyObject* e = wrap::wrapperFor(event, &PY_EventTouchType, 1);
  Py_DECREF(e);
  Py_DECREF(t);
}

template <class Fn>
void CountAllocations(benchmark::State& state, double eventsPerRound, Fn round) {
  Setup();
  for (int i = 0; i < 100; ++i) round();  // warm caches and free lists
  CountingAllocator counter;
  uint64_t pyCalls = 0, newCalls = 0;
  Py_ssize_t blocksBefore = AllocatedBlocks();
  for (auto _ : state) {
    counter.install();
    CountingAllocator::calls = 0;
    g_newCalls = 0;
    g_countNew = true;
    round();
    g_countNew = false;
    counter.remove();
    pyCalls += CountingAllocator::calls;
    newCalls += g_newCalls;
  }
  Py_ssize_t blocksAfter = AllocatedBlocks();
  const double events = double(state.iterations()) * eventsPerRound;
  state.counters["py_allocs/event"] = double(pyCalls) / events;
  state.counters["py_blocks_kept/event"] = double(blocksAfter - blocksBefore) / events;
  state.counters["native_new/event"] = double(newCalls) / events;
}

void BM_TouchToScript(benchmark::State& state) { CountAllocations(state, 2, TouchOnce); }

void BM_TwoWrappersPeer(benchmark::State& state) {
  Setup();
  auto* touch = new engine::Touch();
  auto* event = new engine::EventTouch();
  CountAllocations(state, 1, [&] { TwoWrappers(touch, event); });
  touch->release();
  event->release();
}

BENCHMARK(BM_GetPos_EObject)->UseManualTime();
BENCHMARK(BM_GetPos_Pybind11)->UseManualTime();
BENCHMARK(BM_SetPos_EObject)->UseManualTime();
BENCHMARK(BM_SetPos_Pybind11)->UseManualTime();
BENCHMARK(BM_TouchToScript)->Iterations(20000);
BENCHMARK(BM_TwoWrappersPeer)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
