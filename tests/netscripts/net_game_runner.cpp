// Runs a network test game headless against the loopback game-server peer:
// the peer starts before the game and stops after it; frames follow each
// other in real time (a millisecond apart), until the frame budget is spent
// or the game quits. Built-in modules for the game:
//   ETestHost: Frame() (frames run so far)
//   ETestPeer: Port(), RefusingPort(), SilentPort(), HasIPv6(), Stats()
//              ((connections, frames received)), ControlCommand(), and the
//              games' driver in Python (kDriver below): out, control, wait,
//              play
//
// usage: net_game_runner GAME_DIR [--frames N] [--fixed-dt SECONDS]
// Prints "frames: N" and "quit: 0|1" (1 when the game ended the director).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "engine/base/Director.h"
#include "engine/files/FileUtils.h"
#include "src/app/AppDelegate.h"
#include "tests/support/GamePeer.h"

namespace {

int g_frames = 0;
testsupport::GamePeer g_peer;

PyObject* Frame(PyObject*, PyObject*) { return PyLong_FromLong(g_frames); }
PyObject* Port(PyObject*, PyObject*) { return PyLong_FromLong(g_peer.port()); }
PyObject* RefusingPort(PyObject*, PyObject*) { return PyLong_FromLong(g_peer.refusingPort()); }
PyObject* SilentPort(PyObject*, PyObject*) { return PyLong_FromLong(g_peer.silentPort()); }
PyObject* HasIPv6(PyObject*, PyObject*) { return PyBool_FromLong(g_peer.hasIPv6()); }
PyObject* Stats(PyObject*, PyObject*) {
  testsupport::GamePeer::Stats s = g_peer.stats();
  return Py_BuildValue("(ii)", s.connections, s.frames);
}
PyObject* ControlCommand(PyObject*, PyObject*) {
  return PyLong_FromLong(testsupport::GamePeer::kControl);
}

PyMethodDef g_hostMethods[] = {
    {"Frame", Frame, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};
PyMethodDef g_peerMethods[] = {
    {"Port", Port, METH_NOARGS, nullptr},
    {"RefusingPort", RefusingPort, METH_NOARGS, nullptr},
    {"SilentPort", SilentPort, METH_NOARGS, nullptr},
    {"HasIPv6", HasIPv6, METH_NOARGS, nullptr},
    {"Stats", Stats, METH_NOARGS, nullptr},
    {"ControlCommand", ControlCommand, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef g_host = {PyModuleDef_HEAD_INIT,
                      "ETestHost",
                      nullptr,
                      -1,
                      g_hostMethods,
                      nullptr,
                      nullptr,
                      nullptr,
                      nullptr};
PyModuleDef g_peerModule = {PyModuleDef_HEAD_INIT,
                            "ETestPeer",
                            nullptr,
                            -1,
                            g_peerMethods,
                            nullptr,
                            nullptr,
                            nullptr,
                            nullptr};

// What every network game does the same way: results written line by line,
// control commands to the peer, frames until something holds (bounded in
// time), and a game whose Start/Loop run a generator of steps, one frame per
// yield, then write result.txt beside the pack and quit.
const char* kDriver = R"(
import time

_lines = []


def out(text):
    _lines.append(text)


def control(client, text):
    return client.LuaSendMsg(0, 0, 0, 0, ControlCommand(), ['s'], [text])


def wait(cond, *clients, seconds=5.0):
    end = time.monotonic() + seconds
    while not cond():
        if time.monotonic() > end:
            out('timed out')
            return False
        for c in clients:
            getattr(c, 'step', c.ProcessServerPacket)()
        yield
    return True


def play(game, steps):
    here = game['__file__'].rsplit('/', 2)[0]
    running = []

    def Start():
        running.append(steps())

    def Loop(t):
        try:
            next(running[0])
        except StopIteration:
            with open(here + '/result.txt', 'w') as f:
                f.write('\n'.join(_lines) + '\n')
            return 1
        return 0

    def PurgeEngineVariable():
        pass

    game.update(Start=Start, Loop=Loop, PurgeEngineVariable=PurgeEngineVariable)
)";

PyObject* InitHost() { return PyModule_Create(&g_host); }

PyObject* InitPeer() {
  PyObject* m = PyModule_Create(&g_peerModule);
  if (!m) return nullptr;
  PyObject* r = PyRun_String(kDriver, Py_file_input, PyModule_GetDict(m), PyModule_GetDict(m));
  if (!r) {
    Py_DECREF(m);
    return nullptr;
  }
  Py_DECREF(r);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: net_game_runner GAME_DIR [--frames N] [--fixed-dt S]\n");
    return 2;
  }
  std::string game = argv[1];
  int frames = 120;
  float dt = 0.016f;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    if (!std::strcmp(argv[i], "--fixed-dt")) dt = static_cast<float>(std::atof(argv[i + 1]));
  }
  std::string why;
  if (!g_peer.start(0, &why)) {
    std::fprintf(stderr, "net_game_runner: the peer does not start: %s\n", why.c_str());
    return 1;
  }
  PyImport_AppendInittab("ETestHost", InitHost);
  PyImport_AppendInittab("ETestPeer", InitPeer);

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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!engine::Director::peekInstance()) quit = true;
  g_peer.stop();
  std::printf("frames: %d\nquit: %d\n", g_frames, quit ? 1 : 0);
  std::fflush(stdout);
  return 0;
}
