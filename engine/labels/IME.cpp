// The keyboard's text input.
#include "engine/labels/IME.h"

namespace engine {

// Keeps the dispatcher from holding a dead delegate; detach makes no callback, so nothing virtual
// runs during destruction.
IMEDelegate::~IMEDelegate() { IMEDispatcher::instance().detach(this); }

IMEDispatcher& IMEDispatcher::instance() {
  static IMEDispatcher d;
  return d;
}

void IMEDispatcher::attach(IMEDelegate* d) {
  if (d == _attached) return;
  IMEDelegate* old = _attached;
  // Switched before the callback, so the old delegate already sees the new state and a detach of
  // itself there returns false. Attaching null just detaches.
  _attached = d;
  if (old) old->didDetachWithIME();
}

bool IMEDispatcher::detach(IMEDelegate* d) {
  if (!d || d != _attached) return false;
  _attached = nullptr;
  return true;
}

void IMEDispatcher::dispatchInsertText(std::string_view text) {
  if (_attached && !text.empty()) _attached->insertText(text);
}

void IMEDispatcher::dispatchDeleteBackward() {
  if (_attached) _attached->deleteBackward();
}

void IMEDispatcher::dispatchKeyPressed(int keyCode) {
  if (_attached) _attached->keyPressed(keyCode);
}

}  // namespace engine
