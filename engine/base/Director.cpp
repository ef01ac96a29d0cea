// Director: scene stack, the frame, deferred deletion, reset and quit.
#include "engine/base/Director.h"

#include <algorithm>

#include "engine/actions/ActionManager.h"
#include "engine/base/Application.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/GL.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {
// Holds the process's single director and drives its frame: mainLoop() measures time, runs the
// scheduler, draws, then deletes what was released. Scene calls only edit the stack and mark a
// pending scene; drawFrame() makes the switch through setNextScene(), so a running scene outlives
// the call that replaces it. Released objects reach addToDelete() through the deleter installed in
// getInstance() and wait in _toDelete for purgeDeferredDeletes(). reset() empties all this and
// builds new common parts; purgeDirector() resets, then drops those parts, the view and the
// director itself.
Director* g_director = nullptr;
}

Director* Director::getInstance() {
  if (!g_director) {
    // Assigned before the parts are built: the deleter reads g_director, and a getInstance() call
    // made while they are built finds this object instead of creating a second one.
    g_director = new Director();
    Ref::setDeferredDeleter([](Ref* object) { g_director->addToDelete(object); });
    g_director->createCommonParts();
  }
  return g_director;
}

Director* Director::peekInstance() { return g_director; }

void Director::destroyInstance() {
  if (!g_director) return;
  g_director->purgeDirector();
}

Director::Director() { _lastTime = std::chrono::steady_clock::now(); }

Director::~Director() = default;

void Director::createCommonParts() {
  _scheduler = new Scheduler();
  _actionManager = new ActionManager();
  _eventDispatcher = new EventDispatcher();
  _renderer = new Renderer();
  // The lambda holds a bare pointer, so the update must be unscheduled before the manager goes;
  // releaseCommonParts() keeps that order.
  ActionManager* am = _actionManager;
  _scheduler->scheduleUpdate(am, Scheduler::kPrioritySystem, false,
                             [am](float dt) { am->update(dt); });
  // Rebuilds the matrix for the projection already chosen, so the choice survives a reset, and
  // announces it through the new dispatcher.
  setProjection(_projection);
}

void Director::releaseCommonParts() {
  if (_scheduler) _scheduler->unscheduleAll();
  if (_actionManager) _actionManager->removeAllActions();
  if (_eventDispatcher) _eventDispatcher->removeAllEventListeners();
  clearRef(_scheduler);
  clearRef(_actionManager);
  clearRef(_eventDispatcher);
  clearRef(_renderer);
}

// --- scenes ---

void Director::runWithScene(Scene* scene) {
  if (!scene) return;
  if (!_scenes.empty()) {
    // The two methods hand over to each other only on opposite states of the stack (empty or not),
    // so they cannot loop.
    replaceScene(scene);
    return;
  }
  pushScene(scene);
  startAnimation();
}

void Director::pushScene(Scene* scene) {
  if (!scene) return;
  // The covered scene stays on the stack to be returned to, so it exits without cleanup.
  _sendCleanupToScene = false;
  scene->retain();
  _scenes.push_back(scene);
  _nextScene = scene;
  _nextScenePending = true;
}

void Director::popScene() {
  if (_scenes.empty()) return;
  // Drops only the stack's reference. If this scene is running, _runningScene holds another one
  // that keeps it alive until setNextScene().
  _scenes.back()->release();
  _scenes.pop_back();
  if (_scenes.empty()) {
    end();
    return;
  }
  _sendCleanupToScene = true;
  _nextScene = _scenes.back();
  _nextScenePending = true;
}

void Director::popSceneWithoutEnd() {
  if (_scenes.empty()) return;
  _scenes.back()->release();
  _scenes.pop_back();
  _sendCleanupToScene = true;
  // Popping the last scene leaves a pending null: the running scene exits and is cleaned up at the
  // next drawFrame(), and none enters.
  _nextScene = _scenes.empty() ? nullptr : _scenes.back();
  _nextScenePending = true;
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (_scenes.empty()) {
    runWithScene(scene);
    return;
  }
  if (scene == _scenes.back()) return;
  _sendCleanupToScene = true;
  // Retained before the old scene is released, in case the old one held the last reference to the
  // new one.
  scene->retain();
  _scenes.back()->release();
  _scenes.back() = scene;
  _nextScene = scene;
  _nextScenePending = true;
}

void Director::setNextScene() {
  _nextScenePending = false;
  Scene* next = _nextScene;
  _nextScene = nullptr;
  // Pushing B over a running A and popping it within one frame ends here: A neither exits nor
  // enters again.
  if (next == _runningScene) return;
  if (Scene* old = _runningScene) {
    // Cleared first, so code run by the exit callbacks no longer finds the old scene as the
    // running one.
    _runningScene = nullptr;
    old->onExitTransitionDidStart();
    old->onExit();
    if (_sendCleanupToScene) old->cleanup();
    old->release();
  }
  _sendCleanupToScene = false;
  if (next) {
    // A reference besides the stack's, matched by old->release() at the next switch or by reset().
    next->retain();
    _runningScene = next;
    next->onEnter();
    next->onEnterTransitionDidFinish();
  }
}

void Director::setNotificationNode(Node* node) {
  if (node == _notificationNode) return;
  if (_notificationNode) {
    // The old node exits while still referenced, since setRef() below may drop its last reference.
    _notificationNode->onExit();
    _notificationNode->cleanup();
  }
  setRef(_notificationNode, node);
  if (node) {
    node->onEnter();
    node->onEnterTransitionDidFinish();
  }
}

// --- the frame ---

void Director::pause() { _paused = true; }

void Director::resume() {
  _paused = false;
  _nextDeltaTimeZero = true;
}

void Director::startAnimation() {
  // Only a real start zeroes the next delta; calling this while already animating must not swallow
  // a frame's time.
  if (!_animating) _nextDeltaTimeZero = true;
  _animating = true;
}

void Director::setClearColor(float r, float g, float b, float a) {
  _clearColor[0] = r;
  _clearColor[1] = g;
  _clearColor[2] = b;
  _clearColor[3] = a;
}

void Director::calculateDeltaTime() {
  auto now = std::chrono::steady_clock::now();
  // A fixed step wins even over a requested zero delta.
  if (_fixedDeltaTime > 0) {
    _deltaTime = _fixedDeltaTime;
  } else if (_nextDeltaTimeZero) {
    _deltaTime = 0;
  } else {
    _deltaTime = std::chrono::duration<float>(now - _lastTime).count();
    if (_deltaTime < 0) _deltaTime = 0;
  }
  _nextDeltaTimeZero = false;
  _lastTime = now;
  // Smoothed rate: at 60, one frame of 1/30 s gives 60 * 0.9 + 30 * 0.1 = 57. A zero delta is left
  // out, as it would divide by zero.
  if (_deltaTime > 0) _frameRate = _frameRate * 0.9f + (1.0f / _deltaTime) * 0.1f;
}

void Director::mainLoop() {
  if (_invalid) return;
  // Tested before _animating, so a quit goes through even when the animation is not running.
  if (_quitRequested) {
    _quitRequested = false;
    _invalid = true;
    if (_quitHook) _quitHook();
    purgeDirector();  // deletes this
    return;
  }
  if (!_animating) return;
  retain();  // a hook may reset or end the director mid-frame

  calculateDeltaTime();
  if (_glView) _glView->pollEvents();

  // A hook that returns true holds back the scheduler and the application's update for this frame;
  // drawing still goes on.
  bool recovering = _recoveryHook && _recoveryHook(_deltaTime);
  if (!recovering) {
    // Pausing stops the scheduler, and with it the actions, but applicationUpdate() still gets the
    // real delta.
    if (!_paused) {
      _scheduler->update(_deltaTime);
      _eventDispatcher->dispatchCustomEvent(EVENT_AFTER_UPDATE);
    }
    if (Application* app = Application::getInstance()) app->applicationUpdate(_deltaTime);
    AutoreleasePool::current().clear();
  }

  if (_restartRequested) {
    // Cleared before the hook, so a restart requested from inside it is kept for the next frame.
    // The two requests below follow the same rule.
    _restartRequested = false;
    if (_restartHook) _restartHook();
  } else {
    drawFrame();
  }
  ++_totalFrames;

  AutoreleasePool::current().clear();
  if (_memoryWarningPending) {
    _memoryWarningPending = false;
    if (_memoryWarningHook) _memoryWarningHook();
  }
  // Runs after the pool is cleared, so objects whose last reference was the pool's go in this same
  // frame.
  purgeDeferredDeletes();
  if (_cleanupRequest) {
    uint32_t bits = _cleanupRequest;
    _cleanupRequest = 0;
    if (_cleanupHook) _cleanupHook(bits);
  }
  release();
}

void Director::drawFrame() {
  bool gl = _glView && _glView->isOpenGLReady();
  if (gl) {
    glClearColor(_clearColor[0], _clearColor[1], _clearColor[2], _clearColor[3]);
    ENGINE_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
  }
  // Placed before the surface test, so scenes are switched even when nothing can be drawn.
  if (_nextScenePending) setNextScene();
  if (!gl) return;  // no surface: the scene runs but nothing is drawn
  _renderer->setProjection(_projectionMatrix);
  Mat4 identity;
  if (_runningScene) _runningScene->visit(_renderer, identity, 0);
  if (_notificationNode) _notificationNode->visit(_renderer, identity, 0);
  _renderer->render();
  _eventDispatcher->dispatchCustomEvent(EVENT_AFTER_DRAW);
  _glView->swapBuffers();
}

// --- view and sizes ---

void Director::setOpenGLView(GLView* view) {
  if (view == _glView) return;
  setRef(_glView, view);
  updateViewport();
}

Size Director::getWinSize() const {
  // Without a view, a fixed size keeps the projection's width / height division valid.
  if (!_glView) return Size(960, 640);
  Size d = _glView->getDesignResolutionSize();
  return d.isZero() ? _glView->getFrameSize() : d;
}

Size Director::getWinSizeInPixels() const { return getWinSize() * _contentScaleFactor; }

Size Director::getVisibleSize() const { return _glView ? _glView->getVisibleSize() : getWinSize(); }

Vec2 Director::getVisibleOrigin() const { return _glView ? _glView->getVisibleOrigin() : Vec2(); }

// Flips y between a top and a bottom origin: at height 640, y = 100 becomes 540. The flip is its
// own inverse, hence the same formula in convertToUI().
Vec2 Director::convertToGL(const Vec2& p) const { return Vec2(p.x, getWinSize().height - p.y); }

Vec2 Director::convertToUI(const Vec2& p) const { return Vec2(p.x, getWinSize().height - p.y); }

void Director::setProjection(Projection p) {
  _projection = p;
  Size s = getWinSize();
  if (p == Projection::_3D) {
    float zeye = s.height / 1.1566f;  // 60 degrees of view show exactly the window at z = 0
    // For a height of 640, zeye is about 553 and the far plane lies at about 553 + 320 + 1000 =
    // 1873.
    Mat4 proj = Mat4::perspective(60, s.width / s.height, 10, zeye + s.height / 2 + 1000);
    Mat4 view = Mat4::lookAt(Vec3(s.width / 2, s.height / 2, zeye),
                             Vec3(s.width / 2, s.height / 2, 0), Vec3(0, 1, 0));
    _projectionMatrix = proj * view;
  } else {
    _projectionMatrix = Mat4::orthographic(0, s.width, 0, s.height, -1024, 1024);
  }
  if (_eventDispatcher) _eventDispatcher->dispatchCustomEvent(EVENT_PROJECTION_CHANGED);
}

void Director::updateViewport() {
  if (_glView && _glView->isOpenGLReady()) {
    const Rect& vp = _glView->getViewPortRect();
    if (vp.size.width > 0 && vp.size.height > 0)
      ENGINE_GL(glViewport(GLint(vp.origin.x), GLint(vp.origin.y), GLsizei(vp.size.width),
                           GLsizei(vp.size.height)));
  }
  // Done even without a viewport to set, because the matrix depends on the window size, which
  // comes from the view.
  setProjection(_projection);
}

// --- deferred deletion ---

void Director::addToDelete(Ref* object) {
  if (_clearingDeletes) {
    delete object;
    return;
  }
  object->brokenRef();
  // Listing an object twice would delete it twice.
  if (object->pendingDelete) return;  // already listed (released again after a retain)
  object->pendingDelete = 1;
  _toDelete.push_back(object);
}

void Director::purgeDeferredDeletes() {
  // A destructor that calls back into this method must not start a second pass over the same list.
  if (_toDelete.empty() || _clearingDeletes) return;
  _clearingDeletes = 1;
  // Objects released during the pass are deleted at once and never listed.
  constexpr size_t kAhead = 8;  // the list is long after a scene goes: fetch ahead
  for (size_t i = 0; i < _toDelete.size(); ++i) {
    if (i + kAhead < _toDelete.size()) {
      const char* next = reinterpret_cast<const char*>(_toDelete[i + kAhead]);
      __builtin_prefetch(next);
      __builtin_prefetch(next + 64);
      __builtin_prefetch(next + 128);
    }
    Ref* o = _toDelete[i];
    if (o->_referenceCount > 0) {
      // Retained again after its count reached 0: it lives on; deleting it
      // would leave its new owner with a dangling pointer.
      o->pendingDelete = 0;
      continue;
    }
    delete o;
  }
  // Cleared only after the loop, which still reads entries by index; nothing is appended meanwhile
  // because addToDelete() deletes directly during a pass.
  _toDelete.clear();
  _clearingDeletes = 0;
}

void Director::requestMemoryWarning() {
  log("Engine: !!!ReceiveMemoryWarning");
  _memoryWarningPending = true;
}

// --- reset and quit ---

void Director::reset() {
  retain();
  if (Scene* s = _runningScene) {
    _runningScene = nullptr;
    s->onExitTransitionDidStart();
    s->onExit();
    s->cleanup();
    s->release();
  }
  // The stack's references go after the running scene has exited, and no callbacks are sent to the
  // scenes waiting below it.
  for (Scene* s : _scenes) s->release();
  _scenes.clear();
  _nextScene = nullptr;
  _nextScenePending = false;
  setNotificationNode(nullptr);

  _scheduler->unscheduleAll();
  _scheduler->removeAllFrameFunctions();
  _actionManager->removeAllActions();
  _eventDispatcher->removeAllEventListeners();
  for (auto& hook : _resetHooks) hook();
  // Programs belong to the context; they come back on first use.
  GLProgramCache::destroyInstance();

  AutoreleasePool::current().clear();
  // First purge: scene objects are destroyed while the scheduler, dispatcher and action manager
  // still exist for their destructors to use.
  purgeDeferredDeletes();

  releaseCommonParts();
  purgeDeferredDeletes();  // the old common parts themselves
  createCommonParts();
  _memoryWarningPending = false;
  _cleanupRequest = 0;
  _paused = false;
  _nextDeltaTimeZero = true;
  release();
}

void Director::purgeDirector() {
  reset();
  // GL objects (renderer buffers) go while the context still exists.
  releaseCommonParts();
  purgeDeferredDeletes();
  if (_glView) {
    _glView->end();
    clearRef(_glView);
  }
  // The deleter dereferences g_director, so no object may be released between this line and the
  // next.
  g_director = nullptr;
  Ref::setDeferredDeleter(nullptr);
  // Objects released from here on are deleted at once (no director).
  purgeDeferredDeletes();
  delete this;
}

}  // namespace engine
