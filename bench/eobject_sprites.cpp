// 10,000 sprites from one sheet, made from Python and drawn, in one run:
// - creating them with CSprite.CreateWithSpriteFrameName (and adding them to
//   a batch node) from a Python loop, beside creating 10,000 plain Python
//   objects of a two-attribute class in the same loop shape; both timed
//   inside the interpreter in thread CPU time;
// - the frame that draws the script-made sprites, beside the frame of the
//   same number of sprites made natively (the engine's 10,000-sprite
//   figure, bench_engine_sprites), both on Mesa's headless GL ES 2.0 and
//   ending with glFinish.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/image/Image.h"
#include "engine/render/GL.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/GLContext.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/AppEvents.h"
#include "src/script/events/PythonEngine.h"

namespace {

constexpr int kSprites = 10000;
// The script in Setup places its sprites with a literal 256, so change both together or the two
// frames will lay their sprites out differently.
constexpr int kSize = 256;
// Namespace shared by all the script snippets; once it is non-null, Setup returns at once.
PyObject* g_ns = nullptr;

// Owns the GL context. There is no window, so swapping does nothing, and after end() the view
// reports that GL is not ready.
struct HeadlessView : engine::GLView {
  std::unique_ptr<host::HeadlessGLContext> ctx;
  bool isOpenGLReady() override { return ctx != nullptr; }
  void swapBuffers() override {}
  void end() override { ctx.reset(); }
};

// Prints a pending Python exception first, since the abort that follows would lose it.
void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_eobject_sprites: %s failed\n", what);
  std::abort();
}

// Globals and locals are the same dict, so names that one snippet defines are visible to the next.
void Run(const std::string& code) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, g_ns, g_ns);
  Check(r != nullptr, code.c_str());
  Py_DECREF(r);
}

// Py_eval_input takes a single expression and hands back its value, where the file mode used in
// Run would give None.
double Seconds(const std::string& expr) {
  PyObject* r = PyRun_String(expr.c_str(), Py_eval_input, g_ns, g_ns);
  Check(r != nullptr, expr.c_str());
  double s = PyFloat_AsDouble(r);
  Py_DECREF(r);
  return s;
}

// A 64 x 64 sheet of sixteen 16 x 16 frames, written once.
std::string WriteSheet() {
  // The process id keeps the files of two simultaneous runs apart.
  std::string dir = "/tmp/bench_eobject_sprites_" + std::to_string(getpid());
  std::string cmd = "mkdir -p " + dir;
  Check(std::system(cmd.c_str()) == 0, "mkdir");
  std::vector<unsigned char> px(64 * 64 * 4, 255);
  engine::Image img;
  img.initWithRawData(px.data(), 64, 64);
  img.saveToPNG(dir + "/sheet.png");
  std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>frames</key><dict>";
  // Frames fill a 4 x 4 grid row by row: i = 6 gives column 2 and row 1, so its rectangle starts
  // at {32,16}.
  for (int i = 0; i < 16; ++i)
    plist += "<key>f" + std::to_string(i) + "</key><dict><key>frame</key><string>{{" +
             std::to_string(i % 4 * 16) + "," + std::to_string(i / 4 * 16) +
             "},{16,16}}</string><key>offset</key><string>{0,0}</string>"
             "<key>sourceSize</key><string>{16,16}</string></dict>";
  plist +=
      "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>"
      "<key>textureFileName</key><string>sheet.png</string></dict></dict></plist>";
  FILE* f = std::fopen((dir + "/sheet.plist").c_str(), "w");
  std::fputs(plist.c_str(), f);
  std::fclose(f);
  return dir;
}

// Runs its body once, however many benchmarks call it, so they share one interpreter, director and
// scene. The order matters: the module is registered before the script imports it, and the GL
// context exists before the script loads the sheet and starts a scene.
void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  Check(Python::InitInterpreter(), "InitInterpreter");
  Check(Python::RegisterModule("EObject", ObjectModuleInit), "RegisterModule");
  events::PythonEngine::install();
  auto ctx = host::HeadlessGLContext::create(kSize, kSize);
  Check(ctx != nullptr, "headless GL ES 2.0");
  auto* view = new HeadlessView();
  view->ctx = std::move(ctx);
  view->setFrameSize(kSize, kSize);
  view->setDesignResolutionSize(kSize, kSize, engine::ResolutionPolicy::EXACT_FIT);
  engine::Director* d = engine::Director::getInstance();
  d->setOpenGLView(view);
  view->release();
  // A fixed step makes each frame advance by the same time, however long it really took.
  d->setFixedDeltaTime(1.0f / 60);
  events::AppEvents::instance().install();
  g_ns = PyDict_New();
  // PyEval_GetBuiltins returns a borrowed reference and the dict takes its own, so there is
  // nothing to release.
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  std::string dir = WriteSheet();
  // Both make functions start the clock after the names are built and the old kept list is
  // dropped, so neither is timed; creating the batch node is left out too. The globals batch and
  // kept hold the new objects after the function returns, so the loop does not time their
  // destruction and the frame benchmark can use them.
  Run("import sys\nsys.path.append('/usr/lib/python3.11')\nfrom EObject import *\n"
      "from time import thread_time as clock\n"
      "CSpriteFrameCache.GetInstance().AddSpriteFramesWithFile('" +
      dir +
      "/sheet.plist')\n"
      "scene = CScene()\nCDirector.GetInstance().RunWithScene(scene)\n"
      "names = ['f%d' % (i % 16) for i in range(" +
      std::to_string(kSprites) +
      ")]\n"
      "class Plain(object):\n"
      "    def __init__(self, x, y):\n"
      "        self.x = x\n"
      "        self.y = y\n"
      "def make_sprites():\n"
      "    global batch, kept\n"
      "    batch = CSpriteBatchNode('" +
      dir +
      "/sheet.png', len(names))\n"
      "    kept = []\n"
      "    t = clock()\n"
      "    for i, n in enumerate(names):\n"
      "        s = CSprite.CreateWithSpriteFrameName(n)\n"
      "        s.SetPos(i * 7 % 256, i * 13 % 256)\n"
      "        batch.AddChild(s)\n"
      "        kept.append(s)\n"
      "    return clock() - t\n"
      "def make_plain():\n"
      "    global kept\n"
      "    kept = []\n"
      "    t = clock()\n"
      "    for i, n in enumerate(names):\n"
      "        o = Plain(i * 7 % 256, i * 13 % 256)\n"
      "        kept.append(o)\n"
      "    return clock() - t\n");
}

// Times one whole make function per iteration, taking the seconds the script measured instead of
// the library's own clock.
void Create(benchmark::State& state, const char* fn) {
  Setup();
  for (auto _ : state) {
    double s = Seconds(std::string(fn) + "()");
    state.SetIterationTime(s);
    // The reported time comes from SetIterationTime; pausing keeps the clean-up out of the
    // library's CPU time as well.
    state.PauseTiming();
    // Drops what the script holds, so each iteration starts without the previous objects. After
    // make_plain there is no batch to drop and the second assignment changes nothing.
    Run("kept = []\nbatch = None\n");
    engine::Director::getInstance()->mainLoop();  // the dropped sprites go
    state.ResumeTiming();
  }
  // The rate is objects per second, inverted to time per object: an iteration of 20 ms gives 20 ms
  // / 10,000 = 2 us.
  state.counters["ns/object"] =
      benchmark::Counter(double(kSprites), benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void BM_CreateSpritesFromPython(benchmark::State& s) { Create(s, "make_sprites"); }
void BM_CreatePlainPythonObjects(benchmark::State& s) { Create(s, "make_plain"); }
// Without UseManualTime the values passed to SetIterationTime would not be the reported time.
BENCHMARK(BM_CreateSpritesFromPython)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePlainPythonObjects)->UseManualTime()->Unit(benchmark::kMillisecond);

// The frame of the script-made sprites (kept by the script, in a batch node).
void BM_FrameOfScriptSprites(benchmark::State& state) {
  Setup();
  // Reuses the creation function but ignores the time it returns; the batch it leaves in the
  // global then joins the running scene.
  Run("make_sprites()\nbatch.Entrust()\nscene.AddChild(batch)\n");
  engine::Director* d = engine::Director::getInstance();
  // An untimed frame first, so work done only when new sprites are first drawn stays out of the
  // figure.
  d->mainLoop();
  for (auto _ : state) {
    d->mainLoop();
    // Waits for the queued drawing to complete; otherwise an iteration could end with its work
    // still pending.
    glFinish();
  }
  state.counters["draw_calls"] = double(d->getRenderer()->getDrawCalls());
  state.counters["quads"] = double(d->getRenderer()->getDrawnQuads());
  // The scene outlives this benchmark, so sprites left in it would also be drawn in the next one's
  // frames.
  Run("scene.RemoveAllChildrenWithCleanup()\nkept = []\nbatch = None\n");
  d->mainLoop();
}

// Its peer: as many sprites made natively from the same frames.
void BM_FrameOfNativeSprites(benchmark::State& state) {
  Setup();
  engine::Director* d = engine::Director::getInstance();
  // The scene that the script in Setup started, which makes Setup a precondition here, as it is
  // for the frame names below.
  engine::Scene* scene = d->getRunningScene();
  // One parent for all the sprites, so a single removal at the end takes them out of the shared
  // scene.
  engine::Node* holder = engine::Node::create();
  scene->addChild(holder);
  for (int i = 0; i < kSprites; ++i) {
    // Follows the script's cycle of names and positions: i = 40 gives f8 at (280 % 256, 520 % 256)
    // = (24, 8).
    auto* s = engine::Sprite::createWithSpriteFrameName("f" + std::to_string(i % 16));
    s->setPosition(float(i * 7 % kSize), float(i * 13 % kSize));
    holder->addChild(s);
  }
  d->mainLoop();
  for (auto _ : state) {
    d->mainLoop();
    glFinish();
  }
  state.counters["draw_calls"] = double(d->getRenderer()->getDrawCalls());
  state.counters["quads"] = double(d->getRenderer()->getDrawnQuads());
  holder->removeFromParent();
  d->mainLoop();
}

// The frame benchmarks use the library's own timing, as their loops run natively and not in the
// interpreter.
BENCHMARK(BM_FrameOfScriptSprites)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOfNativeSprites)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
