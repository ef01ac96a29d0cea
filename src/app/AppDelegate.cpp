// The application delegate: launch, frames, restart, quit, pause and resume.
#include "src/app/AppDelegate.h"

#include <sys/time.h>

#include <cstdlib>

#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/TextureCache.h"
#include "src/map/MyMapScene.h"
#include "src/map/bind/MapScript.h"
#include "src/net/bind/ENet.h"
#include "src/net/bind/PySproto.h"
#include "src/pack/PackFileSystem.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/platform/bind/HostScript.h"
#include "src/script/Log.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"
#include "src/script/ScriptPack.h"
#include "src/script/eobject/Module.h"
#include "src/script/events/AppEvents.h"
#include "src/script/events/PythonEngine.h"

namespace {

AppDelegate* g_instance = nullptr;
PyThreadState* g_savedThread = nullptr;  // the start thread's state, released at first pause
PyGILState_STATE g_lockToken;            // taken at the last resume
bool g_lockTaken = false;                // g_lockToken holds the lock

// The native modules, in registration order. A subsystem's module joins this
// table when it lands; EMap is registered apart, by AppInitEx.
struct ModuleEntry {
  const char* name;
  Python::ModuleCreate create;
};
const ModuleEntry kModules[] = {
    {"pysproto", pysproto::ModuleInit},  // a built-in of the interpreter: before the host's own
    {"EDebug", Python::DebugInit},
    {"ESys", Python::SysInit},
    {"EObject", ObjectModuleInit},
    // EAudio comes here.
    {"ENet", rpgcore::ENetInit},
    // ESpeech comes here.
};

std::string WorkPathForLogs() { return engine::FileUtils::getInstance()->getAppWorkPath(); }

// Engine log lines go to the engine log; engine errors are reported like
// native script-host errors (engine log and error file).
void RouteEngineLog() {
  engine::setLogSink([](engine::LogLevel level, const std::string& text) {
    if (level == engine::LogLevel::Error) {
      Python::EngineError((text + "\n").c_str(), true);
    } else {
      Common::Detail::CLog::Instance().Printf("%s", text.c_str());
    }
  });
}

void InstallDirectorHooks(engine::Director* director) {
  director->setRestartHook([] { StartCommon(); });
  director->setQuitHook([] { PurgeScripts(); });
  // A memory warning frees unused textures, then tells the scripts.
  director->setMemoryWarningHook([] {
    engine::TextureCache::getInstance()->removeUnusedTextures();
    events::AppEvents::instance().memoryWarning();
  });
  events::AppEvents::instance().install();
  // The host's notices reach the scripts from now on (slots, app events),
  // on this director's frame loop.
  rpgcore::installHostScriptHooks();
}

// The host's pause and resume carry the interpreter-lock hand-over.
void InstallHostPauseHooks() {
  rpgcore::HostNotices n = rpgcore::HostNoticeSeam::get();
  n.pause = OnPause;
  n.resume = OnResume;
  rpgcore::HostNoticeSeam::setEngine(n);
}

}  // namespace

std::string GetScriptPath() { return engine::FileUtils::getInstance()->getScriptPath(); }

// ---------------------------------------------------------------- start chain

void SetDefaultDesignResolution() {
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = director->getOpenGLView();
  if (!view) return;
  const engine::Size& frame = view->getFrameSize();
  if (frame.width > frame.height) {
    view->setDesignResolutionSize(1136, 640, engine::ResolutionPolicy::FIXED_HEIGHT);
  } else {
    view->setDesignResolutionSize(640, 1136, engine::ResolutionPolicy::FIXED_WIDTH);
  }
  director->updateViewport();
}

void StartDefaultScene() {
  SetDefaultDesignResolution();
  // The start-up screen that copies the game's files out of the package
  // comes here; until it exists the files are taken as they are.
  StartAfterCopy();
}

void StartAfterCopy() {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  files->setEnabledAssetFiles(false);
  files->resetAppWorkPath();
  engine::Director* director = engine::Director::getInstance();
  if (director->getSceneCount() > 0) director->popSceneWithoutEnd();
  AppInit();
  AppInitEx();
  director->setDisplayStats(true);
  Start();
}

void AppInit() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  srand48(static_cast<long>(static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_usec / 1000)));

  s_isScriptpkg = Python::SetPythonHome(GetScriptPath());
  engine::Director* director = engine::Director::getInstance();
  if (!Python::InitInterpreter()) return;
  director->scriptLockState = 1;
  for (const ModuleEntry& module : kModules) Python::RegisterModule(module.name, module.create);
  events::PythonEngine::install();
  rpgcore::installMapScriptHooks();
  InstallDirectorHooks(director);
}

void AppInitEx() { Python::RegisterModule("EMap", MapInit); }

void AppRestart() {
  engine::FileUtils* files = engine::FileUtils::getInstance();
  const std::string workPath = files->getAppWorkPath();
  const std::string scriptPath = files->getScriptPath();
  // Desktop hosts set these once at launch (a phone recomputes them), so
  // they are carried over the file utilities' rebuild too.
  const std::string writablePath = files->getWritablePath();
  const std::string assetsRoot = files->getAssetsRoot();
  engine::Director* director = engine::Director::getInstance();
  const bool stats = director->isDisplayStats();

  RestartScriptsBegin();
  // The map scene belongs to the engine scenes the reset ends.
  rpgcore::MyMapSceneManager::destroyInstance();

  director->reset();
  engine::FileUtils::destroyInstance();
  PF_ClearPkgFiles();

  files = engine::FileUtils::getInstance();
  files->setAssetsRoot(assetsRoot);
  files->setWritablePath(writablePath);
  files->setScriptPath(scriptPath);
  files->setAppWorkPath(workPath);

  RestartScriptsEnd(scriptPath);

  InstallDirectorHooks(director);
  director->setDisplayStats(stats);
  director->setRestartRequested(true);
}

// ---------------------------------------------------------------- delegate

AppDelegate::AppDelegate() {
  g_instance = this;
  Common::Detail::SetWorkPathProvider(WorkPathForLogs);
  RouteEngineLog();
  InstallHostPauseHooks();
}

AppDelegate::~AppDelegate() {
  // The audio engine ends here once it exists.
  if (g_instance == this) g_instance = nullptr;
}

AppDelegate* AppDelegate::getInstance() { return g_instance; }

bool AppDelegate::applicationDidFinishLaunching() {
  StartDefaultScene();
  return true;
}

void AppDelegate::applicationDidEnterBackground() {
  if (Python::IsInterpreterStarted()) events::AppEvents::instance().enterBackground();
  engine::Director::getInstance()->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground() {
  if (Python::IsInterpreterStarted()) events::AppEvents::instance().enterForeground();
  engine::Director::getInstance()->startAnimation();
}

void AppDelegate::applicationUpdate(float dt) {
  // A frame that restarted the scripts (the host's answer ran in this
  // frame's scheduler update) runs StartCommon instead: no Loop, no time.
  if (engine::Director::getInstance()->isRestartRequested()) return;
  totalTime += dt;
  if (Loop(totalTime) != 0) engine::Director::getInstance()->end();
}

void AppDelegate::applicationRestart() {
  totalTime = 0;
  AppRestart();
}

void AppDelegate::applicationPrepareRestart() {
  // The host's "restartGame"; it answers later on the frame-loop thread
  // (hostentry::restartGame -> applicationRestart). Without a host the
  // answer comes on the next frame.
  rpgcore::host().restartGame();
}

void AppDelegate::applicationDidReceiveMemoryWarning() {
  engine::Director::getInstance()->requestMemoryWarning();
}

void AppDelegate::applicationWillTerminate() {
  if (Python::IsInterpreterStarted()) events::AppEvents::instance().willTerminate();
}

bool AppDelegate::applicationBackgroundFetch() {
  return Python::IsInterpreterStarted() && events::AppEvents::instance().backgroundFetch() != 0;
}

// ---------------------------------------------------------------- pause / resume

void OnPause() {
  engine::Director* director = engine::Director::getInstance();
  if (director->getOpenGLView()) {
    if (auto* app = engine::Application::getInstance()) app->applicationDidEnterBackground();
  }
  if (director->scriptLockState == 1) {
    g_savedThread = PyEval_SaveThread();
    director->scriptLockState = 2;
  } else if (director->scriptLockState == 2 && g_lockTaken) {
    PyGILState_Release(g_lockToken);
    g_lockTaken = false;
  }
}

void OnResume() {
  engine::Director* director = engine::Director::getInstance();
  if (director->scriptLockState == 1) {
    g_savedThread = PyEval_SaveThread();
    director->scriptLockState = 2;
  }
  if (director->scriptLockState == 2 && !g_lockTaken) {
    g_lockToken = PyGILState_Ensure();
    g_lockTaken = true;
  }
  if (director->getOpenGLView()) {
    if (auto* app = engine::Application::getInstance()) app->applicationWillEnterForeground();
  }
}
