// Runs a test game headless: the game directory is the script directory and
// the work path, the director runs a fixed time step without a view, until
// the frame budget is spent or the game quits. The device services are the
// desktop host's (settings in GAME_DIR/Config/host.ini, scripted pauses run
// no frames until the resume). The built-in module ETestHost gives the
// scripts what the platform module would: RestartGame() (asks the host,
// which answers on the next frame, as a phone's host does), Frame() (frames
// run), Host(name) (a host method that answers a text, by its name).
//
// usage: script_game_runner GAME_DIR [--frames N] [--fixed-dt SECONDS]
// Prints "frames: N" and "quit: 0|1" (1 when the game ended the director).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/base/Director.h"
#include "engine/files/FileUtils.h"
#include "host/desktop/DesktopServices.h"
#include "src/app/AppDelegate.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"

namespace {

int g_frames = 0;

PyObject* RestartGame(PyObject*, PyObject*) {
  if (AppDelegate* app = AppDelegate::getInstance()) app->applicationPrepareRestart();
  Py_RETURN_NONE;
}

PyObject* Frame(PyObject*, PyObject*) { return PyLong_FromLong(g_frames); }

template <class F>
struct TextMethod {
  static std::string (*get(F))() { return nullptr; }
};
template <>
struct TextMethod<std::string (*)()> {
  static std::string (*get(std::string (*f)()))() { return f; }
};

PyObject* Host(PyObject*, PyObject* args) {
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "s", &name)) return nullptr;
  const rpgcore::HostCalls& h = rpgcore::host();
  std::string (*method)() = nullptr;
#define RPG_HOST(cls, row, sig, R, P) \
  if (!std::strcmp(name, #row)) method = TextMethod<decltype(h.row)>::get(h.row);
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  if (!method) {
    PyErr_Format(PyExc_ValueError, "no host method %s answering a text", name);
    return nullptr;
  }
  return PyUnicode_FromString(method().c_str());
}

PyMethodDef g_methods[] = {
    {"RestartGame", RestartGame, METH_NOARGS, nullptr},
    {"Frame", Frame, METH_NOARGS, nullptr},
    {"Host", Host, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_module = {
    PyModuleDef_HEAD_INIT, "ETestHost", nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr};

PyObject* InitTestHost() { return PyModule_Create(&g_module); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: script_game_runner GAME_DIR [--frames N] [--fixed-dt S]\n");
    return 2;
  }
  std::string game = argv[1];
  int frames = 120;
  float dt = 0.016f;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--fixed-dt")) dt = static_cast<float>(std::atof(argv[i + 1]));
  }
  PyImport_AppendInittab("ETestHost", InitTestHost);

  engine::FileUtils* files = engine::FileUtils::getInstance();
  files->setScriptPath(game);
  files->setWritablePath(game + "/");
  files->setDefaultResourceRootPath(game + "/");
  engine::Director* director = engine::Director::getInstance();
  director->setFixedDeltaTime(dt);

  AppDelegate app;
  host::DesktopServices::install(game);
  files->setAppWorkPath(game + "/");
  bool background = false;
  host::DesktopServices::setPauseResume(
      [&background] {
        background = true;
        rpgcore::hostentry::pause();
      },
      [&background] {
        background = false;
        rpgcore::hostentry::resume();
      });
  if (!app.applicationDidFinishLaunching()) return 1;
  bool quit = false;
  for (int turns = 0; g_frames < frames && turns < 4 * frames; ++turns) {
    host::DesktopServices::tick(g_frames, background);
    if (background) continue;  // paused: no frames until the host resumes
    engine::Director* d = engine::Director::peekInstance();
    if (!d) {
      quit = true;
      break;
    }
    d->mainLoop();
    ++g_frames;
  }
  host::DesktopServices::waitForWorkers();
  if (!engine::Director::peekInstance()) quit = true;
  std::printf("frames: %d\nquit: %d\n", g_frames, quit ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
