// Application-wide script targets kept for the director: enter background
// and foreground, will terminate, memory warning, background fetch, open
// URL (with the pending URL of an opening that came before any handler),
// remote-notification callback and push token, key and scroll targets, and
// the publisher-SDK notices forwarded to module "main".
//
// A director reset (restart) releases every target. Frame-loop thread,
// interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "src/script/wrap/ScriptTarget.h"

namespace events {

class AppEvents {
 public:
  static AppEvents& instance();

  // Registering (CDirector.Set...Target). `which` names the registering
  // method for its log line. Returns None (new reference).
  enum class Kind {
    EnterBack,
    EnterFore,
    WillTerminate,
    MemoryWarning,
    BackgroundFetch,
    OpenUrl,
    kCount
  };
  PyObject* setTarget(Kind kind, PyObject* callback);
  PyObject* setKeyTarget(PyObject* object);
  PyObject* setScrollTarget(PyObject* object);
  void removeKeyTarget() { _key.clear(); }
  void removeScrollTarget() { _scroll.clear(); }
  // The platform module's push-token callback. False (and a log line) for a
  // callback that is neither a plain function nor a named bound method.
  bool setRemoteNotificationCallback(PyObject* callback);

  // Deliveries from the application delegate and the host.
  void enterBackground();
  void enterForeground();
  // The flag is false from the application delegate; the host's terminate
  // notice passes its own.
  void willTerminate(bool flag = false);
  void memoryWarning();   // after unused textures were purged
  int backgroundFetch();  // the target's byte, 0 without one
  // Keeps the text after the first "://"; returns the handler's byte, or 1
  // when no handler exists yet (the pair is then kept for it).
  int openUrl(const std::string& url, const std::string& sourceApp);
  void pushToken(bool success, const std::string& token);
  const std::string& getPushToken() const { return _pushToken; }
  void keyPressed(int keyCode, bool alt, bool ctrl);
  void mouseScroll(float x, float y);
  static void sdkSwitchUser(const std::string& text);
  static void sdkResultCallback(const std::string& text);

  // Installs the engine hooks on the current director: the release of every
  // target on its reset, and the key and scroll listeners.
  void install();
  // Adds the key and scroll listeners to the director's current dispatcher
  // unless they are there (a reset makes a new dispatcher).
  void ensureInputListeners();
  void reset();

 private:
  AppEvents() = default;
  int callTarget(Kind kind, const char* resultFormat, void* result);

  wrap::ScriptTarget _targets[static_cast<int>(Kind::kCount)];
  wrap::ScriptTarget _key, _scroll, _remote;
  std::string _pushToken;
  bool _hasPendingUrl = false;
  std::string _pendingUrl, _pendingSource;
  uint32_t _hookedDirectorId = 0, _listenersDispatcherId = 0;
};

}  // namespace events
