// Application-wide script targets.
#include "src/script/events/AppEvents.h"

#include <cstdlib>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "src/script/Log.h"
#include "src/script/Python.h"

using wrap::ScriptTarget;

namespace events {
namespace {

using Common::Detail::CLog;

// Indexed by Kind, so the order must follow the enum: Kind::OpenUrl has the value 5 and picks the
// sixth string, "cannot call setOpenUrlCallbackTarget".
const char* const kRefusedLines[] = {
    "can not call SetAppEnterBackTarget",       "can not call SetAppEnterForeTarget",
    "can not call SetAppWillTerminateTarget",   "can not call SetReceiveMemoryWarningTarget",
    "can not call SetAppBackgroundFetchTarget", "cannot call setOpenUrlCallbackTarget",
};
// Catches a kind added without its line. It cannot catch two lines in the wrong order.
static_assert(sizeof(kRefusedLines) / sizeof(kRefusedLines[0]) ==
                  static_cast<size_t>(AppEvents::Kind::kCount),
              "one refusal line per target kind");

}  // namespace

// The engine hooks and listener lambdas capture nothing and come back through here, so one object
// must serve the whole process.
AppEvents& AppEvents::instance() {
  static AppEvents events;
  return events;
}

// For None or a refused callback it still returns None to the script; a refusal shows only in the
// log.
PyObject* AppEvents::setTarget(Kind kind, PyObject* callback) {
  ScriptTarget& t = _targets[static_cast<int>(kind)];
  if (callback == Py_None) {
    // Clearing the OpenUrl target leaves a pending URL in place, so a handler registered later
    // still gets it.
    t.clear();
    Py_RETURN_NONE;
  }
  // Neither a bound method nor a plain function (or a method of an object
  // that takes no weak reference): refused, the old target stays.
  ScriptTarget candidate;
  // The callback is tried on a throwaway target first, because setting the stored one directly
  // could lose the old target on a refusal.
  if (!candidate.set(callback, ScriptTarget::Accept::MethodOrFunction)) {
    CLog::Instance().Printf("%s", kRefusedLines[static_cast<int>(kind)]);
    Py_RETURN_NONE;
  }
  t.set(callback, ScriptTarget::Accept::MethodOrFunction);
  // Only OpenUrl keeps a missed event. For the other kinds a notice without a target is dropped.
  if (kind == Kind::OpenUrl && _hasPendingUrl) {
    // An opening that came before the handler is delivered now; refusing it
    // closes the app, as it would have on a live opening at start.
    std::string url = _pendingUrl, source = _pendingSource;
    unsigned char accept = 0;
    // The call gets local copies, so both C strings stay valid even if the script handler causes
    // the pending members to change.
    int rc = t.call(false, "B", &accept, "(ss)", url.c_str(), source.c_str());
    _hasPendingUrl = false;
    _pendingUrl.clear();
    _pendingSource.clear();
    // A failed call counts as a refusal, just like a returned 0. Only a successful call with a
    // non-zero byte lets the app go on.
    if (rc != 0 || !accept) {
      CLog::Instance().Printf("openUrl not allow to open this app. close!");
      std::exit(0);
    }
  }
  Py_RETURN_NONE;
}

// Stores only the object; keyPressed picks the handler method by name at each key press.
PyObject* AppEvents::setKeyTarget(PyObject* object) {
  ensureInputListeners();
  if (object == Py_None)
    _key.clear();
  else
    _key.setWeakObject(object, "");
  Py_RETURN_NONE;
}

PyObject* AppEvents::setScrollTarget(PyObject* object) {
  ensureInputListeners();
  if (object == Py_None)
    _scroll.clear();
  else
    _scroll.setWeakObject(object, "");
  Py_RETURN_NONE;
}

bool AppEvents::setRemoteNotificationCallback(PyObject* callback) {
  // The old callback goes first, so unlike setTarget a refused callback leaves none registered.
  _remote.clear();
  if (callback == Py_None) return true;
  if (PyFunction_Check(callback) ||
      (PyMethod_Check(callback) && !wrap::functionNameOf(callback).empty())) {
    return _remote.set(callback, ScriptTarget::Accept::MethodOrFunction);
  }
  CLog::Instance().Printf("setRemoteNotificationCallback failed");
  return false;
}

// Returns -1 without a target, otherwise the call's own code, where 0 means that the result was
// converted.
int AppEvents::callTarget(Kind kind, const char* resultFormat, void* result) {
  const ScriptTarget& t = _targets[static_cast<int>(kind)];
  if (!t.resolve()) return -1;
  return t.call(false, resultFormat, result, "()");
}

void AppEvents::enterBackground() { callTarget(Kind::EnterBack, "", nullptr); }
void AppEvents::enterForeground() { callTarget(Kind::EnterFore, "", nullptr); }
void AppEvents::willTerminate(bool flag) {
  // A bound method hears the flag; a plain function is called without it.
  const ScriptTarget& t = _targets[static_cast<int>(Kind::WillTerminate)];
  if (!t.resolve()) return;
  // A plain function registered as f is called as f(), while a bound method gets f(1) or f(0).
  if (t.hasName()) {
    t.call(false, "", nullptr, "(B)", flag ? 1 : 0);
  } else {
    t.call(false, "", nullptr, "()");
  }
}
void AppEvents::memoryWarning() { callTarget(Kind::MemoryWarning, "", nullptr); }

int AppEvents::backgroundFetch() {
  unsigned char byte = 0;
  // The byte counts only after a successful call: a handler returning 2 gives 2, while a missing
  // or failing one gives 0.
  return callTarget(Kind::BackgroundFetch, "B", &byte) == 0 ? byte : 0;
}

int AppEvents::openUrl(const std::string& url, const std::string& sourceApp) {
  size_t at = url.find("://");
  std::string text = at == std::string::npos ? url : url.substr(at + 3);
  const ScriptTarget& t = _targets[static_cast<int>(Kind::OpenUrl)];
  if (!t.resolve()) {
    // Only the latest opening is kept; a second one before registration overwrites the first. The
    // 1 returned is provisional, since setTarget may still end the app when the handler refuses.
    _hasPendingUrl = true;
    _pendingUrl = text;
    _pendingSource = sourceApp;
    return 1;
  }
  // Once a live handler takes an opening, an older pending pair must not be replayed to a later
  // registration.
  _hasPendingUrl = false;
  _pendingUrl.clear();
  _pendingSource.clear();
  unsigned char accept = 0;
  // A failed call reads as 0. Here the refusal only goes back to the caller; the exit belongs to
  // the delayed delivery in setTarget.
  return t.call(false, "B", &accept, "(ss)", text.c_str(), sourceApp.c_str()) == 0 ? accept : 0;
}

void AppEvents::pushToken(bool success, const std::string& token) {
  // Stored before the call, so a handler that asks for the token already gets the new one. It is
  // stored whatever the success flag says, and also without a callback.
  _pushToken = token;
  _remote.call(false, "", nullptr, "(Bs)", success ? 1 : 0, token.c_str());
}

void AppEvents::keyPressed(int keyCode, bool alt, bool ctrl) {
  PyObject* target = _key.resolve();
  if (!target) return;
  // Alt wins over Ctrl: with both held, only OnAltAndKeyPressed is called.
  const char* method = alt ? "OnAltAndKeyPressed" : ctrl ? "OnCtrlAndKeyPressed" : "OnKeyPressed";
  // The handler may remove or replace the key target while it runs, so the object is held until
  // the call is over.
  Py_INCREF(target);
  Python::RunMethod(target, method, "", nullptr, "(i)", keyCode);
  Py_DECREF(target);
}

void AppEvents::mouseScroll(float x, float y) {
  PyObject* target = _scroll.resolve();
  if (!target) return;
  Py_INCREF(target);
  Python::RunMethod(target, "OnMouseScroll", "", nullptr, "(ff)", static_cast<double>(x),
                    static_cast<double>(y));
  Py_DECREF(target);
}

// Goes by module and function name instead of a stored target, so it needs no registration and a
// reset does not affect it.
void AppEvents::sdkSwitchUser(const std::string& text) {
  Python::RunFunction("main", "SDKSwitchUser", "", nullptr, "(s)", text.c_str());
}

void AppEvents::sdkResultCallback(const std::string& text) {
  Python::RunFunction("main", "SDKResultCallback", "", nullptr, "(s)", text.c_str());
}

// The push token and the pending URL are kept on purpose of the flow: after a restart, a newly
// registered handler can still receive the opening.
void AppEvents::reset() {
  for (auto& t : _targets) t.clear();
  _key.clear();
  _scroll.clear();
  _remote.clear();
}

// Key and scroll listeners live in the director's dispatcher, which a reset
// re-creates: they are added again whenever the dispatcher is a new one.
void AppEvents::ensureInputListeners() {
  engine::Director* director = engine::Director::getInstance();
  engine::EventDispatcher* dispatcher = director->getEventDispatcher();
  // Makes repeated calls harmless, as every setter calls this. With no dispatcher the id is not
  // recorded, so the next call tries again.
  if (!dispatcher || dispatcher->getID() == _listenersDispatcherId) return;
  _listenersDispatcherId = dispatcher->getID();
  auto* keys = engine::EventListenerKeyboard::create();
  // The target is looked up at event time, so changing it needs no new listener.
  keys->onKeyPressed = [](engine::EventKeyboard* e) {
    AppEvents::instance().keyPressed(e->keyCode, e->alt, e->ctrl);
  };
  dispatcher->addEventListenerWithFixedPriority(keys, 1);
  auto* mouse = engine::EventListenerMouse::create();
  mouse->onMouseScroll = [](engine::EventMouse* e) {
    AppEvents::instance().mouseScroll(e->scrollX, e->scrollY);
  };
  dispatcher->addEventListenerWithFixedPriority(mouse, 1);
}

void AppEvents::install() {
  engine::Director* director = engine::Director::getInstance();
  // The hook goes on once per director; a second install on the same director would otherwise run
  // reset twice.
  if (director->getID() != _hookedDirectorId) {
    _hookedDirectorId = director->getID();
    director->addResetHook([] { AppEvents::instance().reset(); });
  }
  ensureInputListeners();
}

}  // namespace events
