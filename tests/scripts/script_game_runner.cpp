// Runs a test game headless: the game directory is the script directory and
// the work path, the director runs a fixed time step without a view, until
// the frame budget is spent or the game quits. The device services are the
// desktop host's (settings in GAME_DIR/Config/host.ini, scripted pauses run
// no frames until the resume). The built-in module ETestHost gives the
// scripts what the platform module would: RestartGame() (asks the host,
// which answers on the next frame, as a phone's host does), Frame() (frames
// run), Host(name) (a host method that answers a text, by its name), and
// Speech(operation[, argument]) (an operation of the voice message engine
// by its name: startRecord(path), endRecord(save), startPlay(path),
// endPlay(), setPlayVolume(v), setRecordTimeLimit(n), getRecordSave(path)
// and the getters; yes/no as 0 and 1).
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
#include "src/voice/SimpleSpeechEngine.h"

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

PyObject* Speech(PyObject*, PyObject* args) {
  const char* name = nullptr;
  PyObject* arg = nullptr;
  if (!PyArg_ParseTuple(args, "s|O", &name, &arg)) return nullptr;
  voice::SimpleSpeechEngine* e = voice::SimpleSpeechEngine::sharedEngine();
  const std::string op = name;
  const char* text = arg && PyUnicode_Check(arg) ? PyUnicode_AsUTF8(arg) : nullptr;
  const bool number = arg && PyNumber_Check(arg);
  auto integer = [&] { return static_cast<int>(PyFloat_AsDouble(arg)); };
  if (text) {
    if (op == "startRecord") return PyLong_FromLong(e->startRecord(text));
    if (op == "startPlay") return PyLong_FromLong(e->startPlay(text));
    if (op == "getRecordSave") return PyLong_FromLong(e->getRecordSave(text));
  } else if (number) {
    if (op == "endRecord") return PyLong_FromLong(e->endRecord(integer()));
    if (op == "setRecordTimeLimit") {
      e->setRecordTimeLimit(integer());
      Py_RETURN_NONE;
    }
    if (op == "setPlayVolume") {
      e->setPlayVolume(static_cast<float>(PyFloat_AsDouble(arg)));
      Py_RETURN_NONE;
    }
  } else if (!arg) {
    if (op == "endPlay") return PyLong_FromLong(e->endPlay());
    if (op == "getSpeechStatus") return PyLong_FromLong(e->getSpeechStatus());
    if (op == "getRecordTime") return PyLong_FromLong(e->getRecordTime());
    if (op == "getRecordVolume") return PyLong_FromLong(e->getRecordVolume());
    if (op == "getErrorCode") return PyLong_FromLong(e->getErrorCode());
    if (op == "getRecordPermission") return PyLong_FromLong(e->getRecordPermission());
    if (op == "getRecordTimeLimit") return PyLong_FromLong(e->getRecordTimeLimit());
    if (op == "getPlayVolume") return PyFloat_FromDouble(e->getPlayVolume());
    if (op == "getRecordingFile") return PyUnicode_FromString(e->getRecordingFile().c_str());
    if (op == "getPlayingFile") return PyUnicode_FromString(e->getPlayingFile().c_str());
  }
  if (PyErr_Occurred()) return nullptr;
  PyErr_Format(PyExc_ValueError, "no speech operation %s with that argument", name);
  return nullptr;
}

PyMethodDef g_methods[] = {
    {"RestartGame", RestartGame, METH_NOARGS, nullptr},
    {"Frame", Frame, METH_NOARGS, nullptr},
    {"Host", Host, METH_VARARGS, nullptr},
    {"Speech", Speech, METH_VARARGS, nullptr},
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
