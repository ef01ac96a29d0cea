// Runs a test game headless: the game directory is the script directory and
// the work path, the director runs a fixed time step without a view, until
// the frame budget is spent or the game quits. The built-in module ETestHost
// gives the scripts what the platform module would: RestartGame() (the host
// answers on the next frame, as a phone's host does), Frame() (frames run).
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
#include "src/app/AppDelegate.h"

namespace {

int g_frames = 0;

PyObject* RestartGame(PyObject*, PyObject*) {
  if (AppDelegate* app = AppDelegate::getInstance()) app->applicationPrepareRestart();
  Py_RETURN_NONE;
}

PyObject* Frame(PyObject*, PyObject*) { return PyLong_FromLong(g_frames); }

PyMethodDef g_methods[] = {
    {"RestartGame", RestartGame, METH_NOARGS, nullptr},
    {"Frame", Frame, METH_NOARGS, nullptr},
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
  files->setAppWorkPath(game + "/");
  if (!app.applicationDidFinishLaunching()) return 1;
  bool quit = false;
  for (g_frames = 0; g_frames < frames; ++g_frames) {
    engine::Director* d = engine::Director::peekInstance();
    if (!d) {
      quit = true;
      break;
    }
    d->mainLoop();
  }
  if (!engine::Director::peekInstance()) quit = true;
  std::printf("frames: %d\nquit: %d\n", g_frames, quit ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
