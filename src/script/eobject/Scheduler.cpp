// CScheduler and CTimerScriptHandler.
#include "engine/base/Scheduler.h"
#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"
#include "src/script/wrap/TimerScriptHandler.h"

using engine::Scheduler;

namespace {

// The scripts' "unschedule all" spares the engine's own system callbacks.
constexpr int kScriptMinPriority = -100000;

PyObject* Scheduler_UnscheduleAll(PyObject* self, PyObject*) {
  RPG_SELF(Scheduler, "Scheduler", "UnscheduleAll");
  obj->unscheduleAllWithMinPriority(kScriptMinPriority);
  Py_RETURN_NONE;
}

PyObject* Scheduler_GetTimeScale(PyObject* self, PyObject*) {
  RPG_SELF(Scheduler, "Scheduler", "GetTimeScale");
  return PyFloat_FromDouble(obj->getTimeScale());
}

PyObject* Scheduler_SetTimeScale(PyObject* self, PyObject* args) {
  RPG_SELF(Scheduler, "Scheduler", "SetTimeScale");
  float scale;
  RPG_ARGS("f", &scale);
  obj->setTimeScale(scale);
  Py_RETURN_NONE;
}

PyMethodDef s_SchedulerOwn[] = {
    RPG_METHOD("UnscheduleAll", Scheduler_UnscheduleAll, METH_NOARGS),
    RPG_METHOD("GetTimeScale", Scheduler_GetTimeScale, METH_NOARGS),
    RPG_METHOD("SetTimeScale", Scheduler_SetTimeScale, METH_VARARGS),
};

PyObject* Timer_Destroy(PyObject* self, PyObject*) {
  auto* w = reinterpret_cast<PY_RefBase*>(self);
  auto* timer = w->object ? dynamic_cast<wrap::TimerScriptHandler*>(w->object) : nullptr;
  if (!timer) Py_RETURN_NONE;  // already cancelled: nothing left to stop
  return timer->scriptDestroy(self);
}

PyMethodDef s_TimerScriptHandlerOwn[] = {
    RPG_METHOD("Destroy", Timer_Destroy, METH_NOARGS),
};

}  // namespace

RPG_METHOD_LIST(Scheduler, Ref, s_SchedulerOwn)
RPG_CLASS(Scheduler, "CScheduler", "Scheduler", 0, nullptr);
RPG_METHOD_LIST(TimerScriptHandler, Ref, s_TimerScriptHandlerOwn)
RPG_CLASS(TimerScriptHandler, "CTimerScriptHandler", "TimerScriptHandler", 1, nullptr);
