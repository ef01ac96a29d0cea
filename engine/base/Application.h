// Application: the one application delegate. The host creates the program's
// subclass; its constructor registers it as the instance. The director's frame
// calls applicationUpdate(dt); the host calls the others as the app's life
// goes. Frame-loop thread only.
#pragma once

namespace engine {

class Application {
 public:
  Application();           // becomes getInstance()
  virtual ~Application();  // clears getInstance() when it is this

  static Application* getInstance();  // null before one exists

  // Launch: set up the first scene. false aborts the launch.
  virtual bool applicationDidFinishLaunching() { return true; }
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
  // Once per frame, after the scheduler, with the frame's delta time.
  virtual void applicationUpdate(float dt) { (void)dt; }
  virtual void applicationRestart() {}
  virtual void applicationPrepareRestart() {}
  virtual void applicationDidReceiveMemoryWarning() {}
  virtual void applicationWillTerminate() {}
  // Returns the result handed back to the host.
  virtual bool applicationBackgroundFetch() { return false; }
};

}  // namespace engine
