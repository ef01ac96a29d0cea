// Director: the scene stack, the frame loop, deferred deletion and the hooks
// the script host hangs its start, restart and quit steps on.
//
// One frame (mainLoop), in this order:
//   1. compute the delta time; poll the GL view;
//   2. unless the recovery hook claims the frame (returns true):
//      a. scheduler update (skipped while paused), then the after-update event;
//      b. Application::applicationUpdate(dt);
//      c. drain the current autorelease pool;
//   3. if restart was requested: clear the flag and run the restart hook in
//      place of the drawing; otherwise draw: clear, switch to a pending next
//      scene, visit the scene and the notification node, flush the renderer,
//      swap buffers;
//   4. drain the autorelease pool again; run a pending memory warning (hook);
//      delete the objects whose last reference went (deferred deletion); run a
//      pending clean-up request (hook, with the request bits).
// A quit request (end()) is handled at the start of the next frame: the flag
// is cleared, the director marks itself invalid, runs the quit hook, resets,
// ends the GL view and deletes itself (peekInstance() is then null).
//
// Ownership: the director owns the scheduler, action manager, event
// dispatcher and renderer (re-created by reset()), retains the scenes on its
// stack, the running scene, the notification node and the GL view.
// Threads: frame-loop thread only.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Mat4.h"
#include "engine/math/Rect.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class GLView;
class Node;
class Renderer;
class Scene;
class Scheduler;

class Director : public Ref {
 public:
  enum class Projection { _2D = 0, _3D = 1 };

  // Custom events the frame sends.
  static constexpr const char* EVENT_AFTER_UPDATE = "director_after_update";
  static constexpr const char* EVENT_AFTER_DRAW = "director_after_draw";
  static constexpr const char* EVENT_PROJECTION_CHANGED = "director_projection_changed";

  // Creates the director on first use.
  static Director* getInstance();
  // The director when one exists, else null (never creates).
  static Director* peekInstance();
  // Resets and deletes the director now (tests and shutdown); no quit hook.
  static void destroyInstance();

  // --- scenes ---
  // Starts with scene; with a scene already running it replaces that one.
  void runWithScene(Scene* scene);
  void pushScene(Scene* scene);
  // Pops the top scene; popping the last one ends the director.
  void popScene();
  // Pops the top scene; popping the last one leaves no running scene and the
  // director keeps running (the hand-over from the start-up screen).
  void popSceneWithoutEnd();
  void replaceScene(Scene* scene);
  Scene* getRunningScene() const { return _runningScene; }
  size_t getSceneCount() const { return _scenes.size(); }
  // Drawn after the scene, above it; retained.
  void setNotificationNode(Node* node);
  Node* getNotificationNode() const { return _notificationNode; }

  // --- the frame ---
  void mainLoop();
  // Asks for the quit path on the next frame.
  void end() { _quitRequested = true; }
  bool isQuitRequested() const { return _quitRequested; }
  bool isInvalid() const { return _invalid; }
  void pause();
  void resume();  // also zeroes the next delta time
  bool isPaused() const { return _paused; }
  // While stopped, mainLoop does nothing (the app is in the background).
  void stopAnimation() { _animating = false; }
  void startAnimation();
  bool isAnimating() const { return _animating; }
  void setAnimationInterval(float seconds) { _animationInterval = seconds; }
  float getAnimationInterval() const { return _animationInterval; }
  // > 0: every frame gets exactly this delta time (deterministic runs).
  void setFixedDeltaTime(float seconds) { _fixedDeltaTime = seconds; }
  float getDeltaTime() const { return _deltaTime; }
  void setNextDeltaTimeZero(bool zero) { _nextDeltaTimeZero = zero; }
  uint64_t getTotalFrames() const { return _totalFrames; }
  float getFrameRate() const { return _frameRate; }
  void setClearColor(float r, float g, float b, float a);

  // --- common parts ---
  Scheduler* getScheduler() const { return _scheduler; }
  ActionManager* getActionManager() const { return _actionManager; }
  EventDispatcher* getEventDispatcher() const { return _eventDispatcher; }
  Renderer* getRenderer() const { return _renderer; }

  // --- view and sizes ---
  GLView* getOpenGLView() const { return _glView; }
  void setOpenGLView(GLView* view);  // retained; sets the viewport
  // Design-resolution size in points (the frame size without a view).
  Size getWinSize() const;
  Size getWinSizeInPixels() const;
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  // Screen point (origin top-left, in view points) to GL point (origin bottom-left), and back.
  Vec2 convertToGL(const Vec2& uiPoint) const;
  Vec2 convertToUI(const Vec2& glPoint) const;
  void setProjection(Projection p);
  Projection getProjection() const { return _projection; }
  const Mat4& getProjectionMatrix() const { return _projectionMatrix; }
  // Re-applies viewport and projection after the view's sizes changed.
  void updateViewport();
  void setContentScaleFactor(float f) { _contentScaleFactor = f > 0 ? f : 1; }
  float getContentScaleFactor() const { return _contentScaleFactor; }

  // --- deferred deletion ---
  // Called by Ref::release at count 0: while the list is being emptied the
  // object is deleted at once; otherwise it is unlinked from its wrapper
  // (brokenRef), marked pendingDelete and kept until the end of the frame.
  void addToDelete(Ref* object);
  // Deletes every object on the list, in order (done by every frame and by reset).
  void purgeDeferredDeletes();
  size_t getDeferredDeleteCount() const { return _toDelete.size(); }
  bool isClearingDeletes() const { return _clearingDeletes != 0; }

  // Ends the scenes, unschedules everything, drops the frame-thread queue,
  // removes every listener, runs the reset hooks (caches purge themselves),
  // drops the shader programs (GLProgramCache::destroyInstance),
  // drains the pool, deletes the deferred objects, then re-creates the
  // scheduler, action manager, event dispatcher and renderer. Keeps the GL
  // view, the display-statistics flag and the hooks.
  void reset();
  // Called by reset() after the scenes ended and before the pool is drained.
  void addResetHook(std::function<void()> hook) { _resetHooks.push_back(std::move(hook)); }

  // --- script host additions ---
  uint8_t scriptLockState = 0;  // 0 none, 1 held by the starting thread, 2 per thread
  void setRestartRequested(bool on) { _restartRequested = on; }
  bool isRestartRequested() const { return _restartRequested; }
  void setRestartHook(std::function<void()> hook) { _restartHook = std::move(hook); }
  void setQuitHook(std::function<void()> hook) { _quitHook = std::move(hook); }
  void setDisplayStats(bool on) { _displayStats = on; }
  bool isDisplayStats() const { return _displayStats; }
  // Logs "Engine: !!!ReceiveMemoryWarning" and runs the hook at the end of the next frame.
  void requestMemoryWarning();
  bool isMemoryWarningPending() const { return _memoryWarningPending; }
  void setMemoryWarningHook(std::function<void()> hook) { _memoryWarningHook = std::move(hook); }
  // Or-s bits into the clean-up request; the hook gets them at the end of the frame.
  void requestCleanup(uint32_t bits) { _cleanupRequest |= bits; }
  uint32_t getCleanupRequest() const { return _cleanupRequest; }
  void setCleanupHook(std::function<void(uint32_t)> hook) { _cleanupHook = std::move(hook); }
  // Returns true while a recovery layer exists (it then ran its own step);
  // the frame then skips the scheduler, the update hook and the first drain.
  void setRecoveryHook(std::function<bool(float dt)> hook) { _recoveryHook = std::move(hook); }
  // Texture filtering for textures created from now on (linear when on).
  void setTexParamsAntiAlias(bool on) { _texAntiAlias = on; }
  bool isTexParamsAntiAlias() const { return _texAntiAlias; }
  void setDefaultTexturePixelFormat(int format) { _defaultPixelFormat = format; }
  int getDefaultTexturePixelFormat() const { return _defaultPixelFormat; }

 private:
  Director();
  ~Director() override;
  void createCommonParts();
  void releaseCommonParts();
  void calculateDeltaTime();
  void setNextScene();
  void drawFrame();
  void purgeDirector();

  Scheduler* _scheduler = nullptr;
  ActionManager* _actionManager = nullptr;
  EventDispatcher* _eventDispatcher = nullptr;
  Renderer* _renderer = nullptr;
  GLView* _glView = nullptr;

  std::vector<Scene*> _scenes;     // retained
  Scene* _runningScene = nullptr;  // retained
  Scene* _nextScene = nullptr;     // not retained (held by _scenes)
  bool _nextScenePending = false;
  bool _sendCleanupToScene = false;
  Node* _notificationNode = nullptr;

  std::vector<Ref*> _toDelete;
  uint8_t _clearingDeletes = 0;

  bool _quitRequested = false, _invalid = false, _paused = false, _animating = true;
  bool _restartRequested = false, _displayStats = false, _memoryWarningPending = false;
  bool _nextDeltaTimeZero = true, _texAntiAlias = true;
  uint32_t _cleanupRequest = 0;
  int _defaultPixelFormat = 0;
  float _animationInterval = 1.0f / 60, _fixedDeltaTime = 0, _deltaTime = 0, _frameRate = 0;
  float _contentScaleFactor = 1;
  float _clearColor[4] = {0, 0, 0, 1};
  uint64_t _totalFrames = 0;
  std::chrono::steady_clock::time_point _lastTime;
  Projection _projection = Projection::_2D;
  Mat4 _projectionMatrix;

  std::function<void()> _restartHook, _quitHook, _memoryWarningHook;
  std::function<void(uint32_t)> _cleanupHook;
  std::function<bool(float)> _recoveryHook;
  std::vector<std::function<void()>> _resetHooks;
};

}  // namespace engine
