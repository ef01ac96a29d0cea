// The host bridge's script side (see HostScript.h).
#include "src/platform/bind/HostScript.h"

#include <cstdarg>
#include <string>

#include "engine/base/Director.h"
#include "src/platform/HostEntry.h"
#include "src/script/Python.h"
#include "src/script/ScriptHost.h"
#include "src/script/events/AppEvents.h"
#include "src/script/wrap/ScriptTarget.h"

namespace rpgcore {
namespace {

// Each non-null entry is a reference the slot owns; null means empty.
PyObject* g_slots[static_cast<int>(HostSlot::kCount)] = {};
// The id of the director that last got the reset hook, 0 before the first.
uint32_t g_hookedDirector = 0;

PyObject*& slotRef(HostSlot s) { return g_slots[static_cast<int>(s)]; }

// Takes the callable out of the slot (the caller owns the reference).
PyObject* takeSlot(HostSlot s) {
  PyObject* c = slotRef(s);
  slotRef(s) = nullptr;
  return c;
}

// Calls a plain function directly; with `methods`, also a bound method, by
// name on its owner. Anything else is not called.
void callSlot(PyObject* callable, bool methods, const char* argFormat, va_list args) {
  // An empty slot arrives here as null, so the notices need not test for it; their Py_XDECREF
  // accepts null too.
  if (!callable) return;
  if (PyFunction_Check(callable)) {
    // The two branches exclude each other, so args is walked at most once, as a va_list must be.
    Python::VRunCallable(callable, "", nullptr, argFormat, args);
  } else if (methods && PyMethod_Check(callable)) {
    std::string name = wrap::functionNameOf(callable);
    PyObject* owner = PyMethod_GET_SELF(callable);
    Py_INCREF(owner);
    if (!name.empty()) Python::VRunMethod(owner, name.c_str(), "", nullptr, argFormat, args);
    Py_DECREF(owner);
  }
}

// For the slots that take plain functions only: a bound method stored there is released by the
// notice without being called.
void callFunction(PyObject* callable, const char* argFormat, ...) {
  va_list args;
  va_start(args, argFormat);
  callSlot(callable, false, argFormat, args);
  va_end(args);
}

void callFunctionOrMethod(PyObject* callable, const char* argFormat, ...) {
  va_list args;
  va_start(args, argFormat);
  callSlot(callable, true, argFormat, args);
  va_end(args);
}

// Tested before any slot is touched, because a notice can come after the interpreter ended, when
// the stored pointers no longer refer to live objects.
bool live() { return Python::IsInterpreterStarted(); }

// ---- the notices

void onPhoto(int success, const std::string& path) {
  if (!live()) return;
  PyObject* c = takeSlot(HostSlot::Photo);
  // Any non-zero success reaches the script as 1, so 5 becomes 1. The third argument is always
  // None; "O" takes its own reference to it.
  callFunction(c, "(BsO)", success ? 1 : 0, path.c_str(), Py_None);
  Py_XDECREF(c);
}

void onBrowserClosed() {
  if (!live()) return;
  PyObject* c = takeSlot(HostSlot::BrowserClosed);
  callFunction(c, "()");
  Py_XDECREF(c);
}

void onAlert(int button) {
  if (!live()) return;
  PyObject* c = takeSlot(HostSlot::AlertView);
  callFunction(c, "(i)", button);
  Py_XDECREF(c);
}

void onAccount(int success, const std::string& text) {
  if (!live()) return;
  PyObject* c = takeSlot(HostSlot::Account);
  callFunction(c, "(Bs)", success ? 1 : 0, text.c_str());
  Py_XDECREF(c);
}

void onUnzipFinished(bool success, const std::string& message) {
  if (!live()) return;
  PyObject* c = takeSlot(HostSlot::UnzipFinished);
  // Taken before the finish callback runs, so a callback that starts the next unzip can fill both
  // slots without the new progress callable being thrown away here.
  PyObject* progress = takeSlot(HostSlot::UnzipProgress);
  callFunctionOrMethod(c, "(Bs)", success ? 1 : 0, message.c_str());
  Py_XDECREF(c);
  Py_XDECREF(progress);
}

// A slot called without being emptied: held for the call, a replacement
// made inside it takes effect.
void callKept(HostSlot s, const char* format, ...) {
  PyObject* c = slotRef(s);
  if (!c) return;
  // setHostSlot releases the slot's reference, so a callback that replaces itself could otherwise
  // be freed while it still runs.
  Py_INCREF(c);
  va_list args;
  va_start(args, format);
  callSlot(c, true, format, args);
  va_end(args);
  Py_DECREF(c);
}

void onUnzipProgress(float fraction) {
  // The "f" format reads a double from the variable arguments, which is also what a float becomes
  // when passed through them.
  if (live()) callKept(HostSlot::UnzipProgress, "(f)", static_cast<double>(fraction));
}
void onDownloadOne(const std::string& file) {
  if (live()) callKept(HostSlot::DownloadOne, "(s)", file.c_str());
}
void onDownloadFailedOne(const std::string& file) {
  if (live()) callKept(HostSlot::DownloadFailedOne, "(s)", file.c_str());
}
void onDownloadProgress(float fraction) {
  if (live()) callKept(HostSlot::DownloadProgress, "(f)", static_cast<double>(fraction));
}

void onDownloadAllFinished() {
  if (!live()) return;
  // All four slots are emptied first and the old callables released last. A callback that queues
  // another batch stores its callables into empty slots, and the releases below touch only the old
  // ones.
  PyObject* all = takeSlot(HostSlot::DownloadAllFinished);
  PyObject* one = takeSlot(HostSlot::DownloadOne);
  PyObject* failed = takeSlot(HostSlot::DownloadFailedOne);
  PyObject* progress = takeSlot(HostSlot::DownloadProgress);
  callFunctionOrMethod(all, "()");
  Py_XDECREF(all);
  Py_XDECREF(one);
  Py_XDECREF(failed);
  Py_XDECREF(progress);
}

int onOpenUrl(const std::string& url, const std::string& source) {
  // Without an interpreter the answer is 1, the same as when no handler is set.
  if (!live()) return 1;
  return events::AppEvents::instance().openUrl(url, source);
}
void onWillTerminate(bool flag) {
  if (live()) events::AppEvents::instance().willTerminate(flag);
}
void onSdkSwitchUser(const std::string& text) {
  if (live()) events::AppEvents::sdkSwitchUser(text);
}
void onSdkResult(const std::string& text) {
  if (live()) events::AppEvents::sdkResultCallback(text);
}
void onPushToken(bool success, const std::string& token) {
  if (live()) events::AppEvents::instance().pushToken(success, token);
}

}  // namespace

void setHostSlot(HostSlot slot, PyObject* callable) {
  // The old callable is released last, after the new one is referenced and stored. Storing the
  // same callable again therefore cannot free it, and script code run by the release finds the
  // slot already updated.
  PyObject* old = slotRef(slot);
  if (callable && callable != Py_None) {
    Py_INCREF(callable);
    slotRef(slot) = callable;
  } else {
    slotRef(slot) = nullptr;
  }
  Py_XDECREF(old);
}

PyObject* hostSlot(HostSlot slot) { return slotRef(slot); }

void clearHostSlots() {
  if (!live()) {
    // The interpreter is gone: its objects went with it.
    for (PyObject*& s : g_slots) s = nullptr;
    return;
  }
  // Goes through setHostSlot so that each reference is released while the interpreter can still do
  // it.
  for (int i = 0; i < static_cast<int>(HostSlot::kCount); ++i)
    setHostSlot(static_cast<HostSlot>(i), nullptr);
}

void installHostScriptHooks() {
  // Only the script side's members: what the application delegate or another
  // area installed stays.
  HostNotices n = HostNoticeSeam::get();
  n.photo = onPhoto;
  n.browserClosed = onBrowserClosed;
  n.alertClicked = onAlert;
  n.account = onAccount;
  n.unzipFinished = onUnzipFinished;
  n.unzipProgress = onUnzipProgress;
  n.downloadOne = onDownloadOne;
  n.downloadFailedOne = onDownloadFailedOne;
  n.downloadProgress = onDownloadProgress;
  n.downloadAllFinished = onDownloadAllFinished;
  n.openUrl = onOpenUrl;
  n.willTerminate = onWillTerminate;
  n.sdkSwitchUser = onSdkSwitchUser;
  n.sdkResult = onSdkResult;
  n.pushToken = onPushToken;
  // Writes back the whole set, the members read above included. It must come before
  // startFrameLoop, which hands over an opening URL kept from before and so needs openUrl in
  // place.
  HostNoticeSeam::setEngine(n);

  engine::Director* director = engine::Director::getInstance();
  // This function runs again after every director reset; comparing ids keeps a repeated call on
  // the same director from adding a second hook.
  if (director->getID() != g_hookedDirector) {
    g_hookedDirector = director->getID();
    // The script world ends with the reset: its callables go before it.
    director->addResetHook([] { clearHostSlots(); });
  }
  hostentry::startFrameLoop(director);
}

}  // namespace rpgcore
