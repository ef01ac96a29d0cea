// The keyboard's text input: one delegate at a time (the text field that is
// attached) receives the text the host types, deletions and key codes. The
// desktop host feeds it from its window's text-input events.
//
// Threads: frame-loop thread only.
#pragma once

#include <string_view>

namespace engine {

class IMEDelegate {
 public:
  virtual ~IMEDelegate();
  virtual void insertText(std::string_view text) = 0;
  virtual void deleteBackward() = 0;
  virtual void keyPressed(int keyCode) { (void)keyCode; }
  // The dispatcher let go of this delegate (another one attached).
  virtual void didDetachWithIME() {}
};

class IMEDispatcher {
 public:
  static IMEDispatcher& instance();
  // Makes `d` the attached delegate; the previous one is told it is detached.
  void attach(IMEDelegate* d);
  // Forgets `d` when it is the attached one; false otherwise.
  bool detach(IMEDelegate* d);
  IMEDelegate* attached() const { return _attached; }
  bool isAttached(const IMEDelegate* d) const { return d && d == _attached; }

  // From the host: typed text (UTF-8, may hold '\n'), a backspace, a key.
  void dispatchInsertText(std::string_view text);
  void dispatchDeleteBackward();
  void dispatchKeyPressed(int keyCode);

 private:
  IMEDelegate* _attached = nullptr;
};

}  // namespace engine
