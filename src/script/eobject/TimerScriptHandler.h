// Script timers: a node's interval timer whose callback is a script target
// (a bound method held weakly by (object, name), or a callable held
// strongly). Made by CNode.CreateTimer and handed to scripts as a
// CTimerScriptHandler wrapper.
//
// States: active -> cancelled, when the callback returns true, on Destroy(),
// or however the scheduler lets it go (its node's clean-up, UnscheduleAll).
// Every way to cancelled unlinks the wrapper: it then answers as a dead one. A Destroy() during the
// timer's own callback only requests the release; the cancel follows when
// the callback returns.
//
// Ownership: the scheduler holds the timer while it is scheduled, the
// wrapper holds one reference while linked; the node is not retained (its
// clean-up unschedules its timers). Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "engine/base/Scheduler.h"
#include "src/script/wrap/ScriptTarget.h"

namespace engine {
class Node;
}

namespace eobject {

class TimerScriptHandler : public engine::Timer {
 public:
  enum State : uint8_t { kActive = 0, kReleaseRequested = 1, kCancelled = 2 };

  // CNode.CreateTimer: schedules (or re-uses, with the new interval) the
  // node's timer for `callback` and returns its wrapper (new reference), or
  // None after logging "Can't call CreateTimer" for a callback that is
  // neither a bound method nor callable.
  static PyObject* createForScript(engine::Node* node, PyObject* callback, float interval);

  void trigger(float elapsed) override;
  void cancel() override;
  void onUnscheduled() override;
  // The script method Destroy() of wrapper `self`.
  PyObject* scriptDestroy(PyObject* self);

  State state() const { return _state; }
  engine::Node* node() const { return _node; }

 private:
  TimerScriptHandler() = default;
  // Cuts the link to the wrapper and hands back the wrapper's reference.
  void unlinkWrapper();

  engine::Node* _node = nullptr;
  wrap::ScriptTarget _handler;
  State _state = kActive;
  uint8_t _inCallback = 0;
};

}  // namespace eobject
