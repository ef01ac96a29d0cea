// The application delegate and the start chain of the script host.
//
// Launch: applicationDidFinishLaunching -> StartDefaultScene (design
// resolution, then the start-up screen, which calls StartAfterCopy once the
// game's files are in place) -> StartAfterCopy -> AppInit, AppInitEx, Start.
// Frame: applicationUpdate(dt) -> totalTime += dt -> Loop(totalTime); a
// non-zero answer ends the director, whose quit path calls
// main.PurgeEngineVariable(). Restart: applicationPrepareRestart asks the host;
// the host answers with applicationRestart -> AppRestart; the next frame runs
// StartCommon in place of its drawing.
//
// Threads: everything on the frame-loop thread, which holds the interpreter
// lock from AppInit on; OnPause/OnResume hand the lock over (see there).
#pragma once

#include <string>

#include "engine/base/Application.h"

class AppDelegate : public engine::Application {
 public:
  AppDelegate();
  ~AppDelegate() override;

  static AppDelegate* getInstance();

  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;
  void applicationUpdate(float dt) override;
  void applicationRestart() override;
  void applicationPrepareRestart() override;
  void applicationDidReceiveMemoryWarning() override;
  void applicationWillTerminate() override;
  bool applicationBackgroundFetch() override;

  // Seconds accumulated since start or the last restart.
  float totalTime = 0;
};

// The start chain (free functions, as the host layer and the start-up screen call them).
void StartDefaultScene();
// Landscape frames (wider than high): 1136 x 640, fixed height; others
// 640 x 1136, fixed width. Nothing without a GL view.
void SetDefaultDesignResolution();
void StartAfterCopy();
void AppInit();
void AppInitEx();
void AppRestart();

// The script directory held by the file utilities.
std::string GetScriptPath();

// Host pause and resume, with the interpreter-lock hand-over keyed on the
// director's scriptLockState (0 no interpreter, 1 held since start, 2 per
// thread): pause releases the lock, resume takes it back on this thread.
void OnPause();
void OnResume();
