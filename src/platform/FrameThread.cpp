// The frame-loop thread's inbox (see FrameThread.h).
#include "src/platform/FrameThread.h"

#include <mutex>
#include <thread>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"

namespace rpgcore {
namespace {

// Passes functions from other threads to the scheduler of the attached frame loop. One static
// record holds that scheduler, its thread and the director hooked for detaching. The lock is held
// while a function is queued, so a detach cannot release the scheduler in the middle of a post.
struct FrameLoop {
  std::mutex lock;
  engine::Scheduler* scheduler = nullptr;  // retained while attached
  std::thread::id thread;
  uint32_t hooked = 0;  // the director whose reset detaches (its id)
};

FrameLoop& frameLoop() {
  static FrameLoop f;
  return f;
}

}  // namespace

bool postToFrameThread(std::function<void()> fn) {
  FrameLoop& f = frameLoop();
  std::unique_lock<std::mutex> g(f.lock);
  if (!f.scheduler) {
    g.unlock();
    fn = nullptr;  // what it copied goes now, outside the lock
    return false;
  }
  f.scheduler->runOnFrameThread(std::move(fn));
  return true;
}

void attachFrameLoop(engine::Director* director) {
  FrameLoop& f = frameLoop();
  engine::Scheduler* scheduler = director->getScheduler();
  bool hook = false;
  {
    std::lock_guard<std::mutex> g(f.lock);
    // Retained before the old one is released: attaching the same scheduler again must not drop
    // its last reference.
    if (scheduler) scheduler->retain();
    if (f.scheduler) f.scheduler->release();
    f.scheduler = scheduler;
    f.thread = std::this_thread::get_id();
    // Attaching the same director again adds no second reset hook.
    hook = f.hooked != director->getID();
    f.hooked = director->getID();
  }
  if (hook) director->addResetHook([] { detachFrameLoop(); });
}

void detachFrameLoop() {
  FrameLoop& f = frameLoop();
  std::lock_guard<std::mutex> g(f.lock);
  if (f.scheduler) f.scheduler->release();
  f.scheduler = nullptr;
}

bool isFrameLoopAttached() {
  FrameLoop& f = frameLoop();
  std::lock_guard<std::mutex> g(f.lock);
  return f.scheduler != nullptr;
}

bool isFrameThread() {
  FrameLoop& f = frameLoop();
  std::lock_guard<std::mutex> g(f.lock);
  // The thread id outlives a detach, so the scheduler is tested too.
  return f.scheduler && f.thread == std::this_thread::get_id();
}

}  // namespace rpgcore
