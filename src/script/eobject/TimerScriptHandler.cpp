// Script timers.
#include "src/script/eobject/TimerScriptHandler.h"

#include "engine/scene/Node.h"
#include "src/script/Log.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/wrap/Wrapper.h"

using wrap::ScriptTarget;
using wrap::wrapperFor;

namespace eobject {

// Gives the script the timer's wrapper, or None for an unusable callback or a node without a
// scheduler. A repeated call with the same node and callback reuses the active timer: 1.0 and then
// 0.5 leaves one timer at 0.5.
PyObject* TimerScriptHandler::createForScript(engine::Node* node, PyObject* callback,
                                              float interval) {
  ScriptTarget target;
  if (!callback || !target.set(callback, ScriptTarget::Accept::MethodOrCallable)) {
    Common::Detail::CLog::Instance().Printf("Can't call CreateTimer");
    Py_RETURN_NONE;
  }
  engine::Scheduler* scheduler = node->getScheduler();
  if (!scheduler) Py_RETURN_NONE;

  // The same node and the same target: change the interval of that timer.
  for (engine::Timer* t : scheduler->getTimersForTarget(node)) {
    // Timers of other kinds fail the cast. One that is cancelled or waiting to be released is
    // passed over, so a callback that destroys its own timer can create a new one.
    auto* existing = dynamic_cast<TimerScriptHandler*>(t);
    if (existing && existing->_state == kActive && existing->_handler.sameAs(target)) {
      existing->setInterval(interval);
      return wrapperFor(existing, &PY_TimerScriptHandlerType, 1);
    }
  }

  auto* timer = new TimerScriptHandler();
  timer->_node = node;
  if (target.hasName())
    timer->_handler.setWeakObject(target.resolve(), target.name());
  else
    timer->_handler.set(callback, ScriptTarget::Accept::MethodOrCallable);
  timer->setupTimer(interval, kRepeatForever, 0);
  scheduler->schedule(timer, node, !node->isRunning());
  PyObject* w = wrapperFor(timer, &PY_TimerScriptHandlerType, 1);
  timer->release();  // the scheduler and the wrapper hold it now
  return w;
}

void TimerScriptHandler::trigger(float elapsed) {
  if (_state == kCancelled) return;
  PyObject* target = _handler.resolve();
  if (!target) return;
  PyObject* nodeW = wrapperFor(_node, &PY_NodeType, 1);
  if (!nodeW) {
    PyErr_Clear();
    return;
  }
  retain();  // the callback may destroy the wrapper and unschedule us
  unsigned char stop = 0;
  // While this is set, scriptDestroy only marks the timer, and the test after the call carries the
  // request out.
  _inCallback = 1;
  _handler.call(false, "B", &stop, "(Of)", nodeW, static_cast<double>(elapsed));
  _inCallback = 0;
  Py_DECREF(nodeW);
  if (stop || _state == kReleaseRequested) cancel();
  release();
}

// Cuts the link on both sides, so a script still holding the wrapper has an empty one. A second
// call finds no wrapper and returns, so the reference is given back only once.
void TimerScriptHandler::unlinkWrapper() {
  auto* w = static_cast<PyObject*>(getPyObjectRaw());
  if (!w || w == Py_None) return;
  auto* rw = reinterpret_cast<PY_RefBase*>(w);
  setPyObjectRaw(nullptr);
  if (rw->object == this) {
    rw->object = nullptr;
    rw->typedObject = nullptr;
    release();  // the wrapper's reference; deletion waits for the frame's end
  }
}

void TimerScriptHandler::cancel() {
  if (_state == kCancelled) return;
  _state = kCancelled;
  // Keeps the object alive while the references of the wrapper and the scheduler go.
  retain();
  unlinkWrapper();
  engine::Timer::cancel();
  release();
}

void TimerScriptHandler::onUnscheduled() {
  _state = kCancelled;
  unlinkWrapper();
}

PyObject* TimerScriptHandler::scriptDestroy(PyObject*) {
  if (_inCallback) {
    // Only an active timer is marked, so a cancelled one stays cancelled.
    if (_state == kActive) _state = kReleaseRequested;
    Py_RETURN_NONE;
  }
  retain();
  _state = kCancelled;
  unlinkWrapper();
  if (isScheduled()) engine::Timer::cancel();
  release();
  Py_RETURN_NONE;
}

}  // namespace eobject
