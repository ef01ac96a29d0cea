// Script node lifetimes beside plain Python objects, in one run:
// - dropping a script's list of 100,000 nodes that sit in the running scene
//   (each is detached, released and deleted by the frame's end), beside
//   dropping a list of 100,000 objects of a plain two-attribute class;
// - creating and dropping 100,000 nodes one by one (the frame's end that
//   deletes them included), beside creating and dropping 100,000 of those
//   plain objects.
// Each figure is the thread's CPU time around the Python statement plus, for
// the nodes, the frame-end work their deletion waits for (autorelease drain
// and deferred deletion), so the engine's share is counted too.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/AutoreleasePool.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/AppEvents.h"
#include "src/script/events/PythonEngine.h"

namespace {

constexpr int kObjects = 100000;

// A view without a surface: the scene runs, nothing is drawn.
class NoSurfaceView : public engine::GLView {
 public:
  NoSurfaceView() { setFrameSize(960, 640); }
  bool isOpenGLReady() override { return false; }
  void swapBuffers() override {}
  void end() override {}
};

PyObject* g_ns = nullptr;

void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_node_lifetime: %s failed\n", what);
  std::abort();
}

void Run(const char* code) {
  PyObject* r = PyRun_String(code, Py_file_input, g_ns, g_ns);
  Check(r != nullptr, code);
  Py_DECREF(r);
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What the end of a frame does for objects whose last reference went.
void FrameEnd() {
  engine::AutoreleasePool::current().clear();
  engine::Director::getInstance()->purgeDeferredDeletes();
}

void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  Check(Python::InitInterpreter(), "InitInterpreter");
  Check(Python::RegisterModule("EObject", ObjectModuleInit), "RegisterModule");
  events::PythonEngine::install();
  engine::Director* d = engine::Director::getInstance();
  events::AppEvents::instance().install();
  auto* view = new NoSurfaceView();
  d->setOpenGLView(view);
  view->release();
  d->setFixedDeltaTime(1.0f / 60);

  g_ns = PyDict_New();
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  Run("import gc\ngc.disable()\n"  // as the game runs
      "from EObject import *\n"
      "class Plain:\n"
      "    def __init__(self):\n"
      "        self.x = 0\n"
      "        self.y = 0\n"
      "scene = CScene()\n"
      "CDirector.GetInstance().RunWithScene(scene)\n");
  for (int i = 0; i < 2; ++i) d->mainLoop();
}

// Times `statement` (and the frame end after it when `frameEnd`), after
// `prepare` ran untimed. "{n}" in either stands for the object count.
void TimedStatement(benchmark::State& state, std::string prepare, std::string statement,
                    bool frameEnd) {
  Setup();
  for (std::string* code : {&prepare, &statement})
    for (size_t at; (at = code->find("{n}")) != std::string::npos;)
      code->replace(at, 3, std::to_string(kObjects));
  for (auto _ : state) {
    Run(prepare.c_str());
    FrameEnd();
    const double t0 = ThreadSeconds();
    Run(statement.c_str());
    if (frameEnd) FrameEnd();
    state.SetIterationTime(ThreadSeconds() - t0);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_DropNodesInScene(benchmark::State& state) {
  TimedStatement(state,
                 "nodes = [CNode() for _ in range({n})]\n"
                 "for n in nodes: scene.AddChild(n)\n",
                 "nodes = None\n", true);
}

void BM_DropPlainObjects(benchmark::State& state) {
  TimedStatement(state, "objs = [Plain() for _ in range({n})]\n", "objs = None\n", false);
}

void BM_CreateDropNodes(benchmark::State& state) {
  TimedStatement(state, "r = range({n})\n", "for _ in r: CNode()\n", true);
}

void BM_CreateDropPlainObjects(benchmark::State& state) {
  TimedStatement(state, "r = range({n})\n", "for _ in r: Plain()\n", false);
}

BENCHMARK(BM_DropNodesInScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DropPlainObjects)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CreateDropNodes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CreateDropPlainObjects)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
