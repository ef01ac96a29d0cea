// CScheduler and CTimerScriptHandler.
#include "engine/base/Scheduler.h"

#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/TimerScriptHandler.h"

using engine::Scheduler;
using eobject::TimerScriptHandler;

namespace {

using BScheduler = catalogue::Bind<ClassId::Scheduler, Scheduler>;
using BTimer = catalogue::Bind<ClassId::TimerScriptHandler, TimerScriptHandler>;

// The scripts' "unschedule all" spares the engine's own system callbacks.
constexpr int kScriptMinPriority = -100000;

const wrap::Method kSchedulerMethods[] = {
    BScheduler::def<"UnscheduleAll", "",
                    [](Scheduler* s) { s->unscheduleAllWithMinPriority(kScriptMinPriority); }>(),
    BScheduler::def<"GetTimeScale", "->f", &Scheduler::getTimeScale>(),
    BScheduler::def<"SetTimeScale", "f", &Scheduler::setTimeScale>(),
};

// No self check: a cancelled timer's wrapper has nothing left to stop.
PyObject* destroyTimer(PyObject* self, PyObject*) {
  auto* w = reinterpret_cast<PY_RefBase*>(self);
  auto* timer = w->object ? dynamic_cast<TimerScriptHandler*>(w->object) : nullptr;
  if (!timer) Py_RETURN_NONE;
  return timer->scriptDestroy(self);
}

const wrap::Method kTimerScriptHandlerMethods[] = {
    BTimer::raw<"Destroy", "", destroyTimer>(),
};

}  // namespace

RPG_BIND_CLASS(Scheduler, kSchedulerMethods, nullptr);
RPG_BIND_CLASS(TimerScriptHandler, kTimerScriptHandlerMethods, nullptr);
