// TextFieldTTF: a TrueType label that takes typed text while it is attached
// to the keyboard (IME.h). Empty, it shows its placeholder in the
// placeholder colour; with secure entry on, one bullet per character.
//
// A delegate (TextFieldDelegate) may refuse attaching, detaching, each
// insertion and each deletion. Typed text holding a newline goes in two
// steps: the part before it is offered and inserted unless refused; then the
// newline alone is offered. With support-enter on the newline is added
// whatever the answer. A refused newline ends there; an accepted one detaches
// the field from the keyboard (the user pressed return).
//
// Ownership: a delegate set with setOwnedDelegate is the field's (the script
// delegate); one set with setDelegate is not.
// Threads: frame-loop thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/labels/IME.h"
#include "engine/labels/Label.h"

namespace engine {

class TextFieldTTF;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  // true refuses.
  virtual bool onAttachWithIME(TextFieldTTF*) { return false; }
  virtual bool onDetachWithIME(TextFieldTTF*) { return false; }
  virtual bool onInsertText(TextFieldTTF*, std::string_view, int) { return false; }
  virtual bool onDeleteBackward(TextFieldTTF*, std::string_view, int) { return false; }
  virtual void onDeleteBackwardNotify(TextFieldTTF*) {}
  virtual void onKeyboardWillShow(TextFieldTTF*) {}
  virtual void onKeyboardDidShow(TextFieldTTF*) {}
  virtual void onKeyboardWillHide(TextFieldTTF*) {}
  virtual void onKeyboardDidHide(TextFieldTTF*) {}
  virtual void onKeyPressed(TextFieldTTF*, int) {}
};

class TextFieldTTF : public Label, public IMEDelegate {
 public:
  // Null (logged) when the font cannot be used.
  static TextFieldTTF* create(const std::string& placeholder, const std::string& fontName,
                              float size);
  ~TextFieldTTF() override;

  // Whether the keyboard is attached (or detached) after the call.
  bool attachWithIME();
  bool detachWithIME();
  bool isAttachedWithIME() const { return IMEDispatcher::instance().isAttached(this); }

  // Not owned; replaces (and drops) an owned one.
  void setDelegate(TextFieldDelegate* d) {
    _owned.reset();
    _delegate = d;
  }
  // Owned by the field from now on (null: none); the previous one is dropped.
  void setOwnedDelegate(std::unique_ptr<TextFieldDelegate> d) {
    _owned = std::move(d);
    _delegate = _owned.get();
  }
  TextFieldDelegate* getDelegate() const { return _delegate; }

  void setString(const std::string& text) override;
  const std::string& getString() const override { return _input; }
  const std::string& getInputText() const { return _input; }
  int getCharCount() const { return _charCount; }
  void setPlaceHolder(const std::string& text);
  const std::string& getPlaceHolder() const { return _placeHolder; }
  void setColorSpaceHolder(const Color4B& c);
  void setTextColor(const Color4B& c);
  void setSecureTextEntry(bool on);
  bool isSecureTextEntry() const { return _secure; }
  void setSupportEnterChar(bool on) { _supportEnter = on; }
  bool isSupportEnterChar() const { return _supportEnter; }

  // IMEDelegate
  void insertText(std::string_view text) override;
  void deleteBackward() override;
  void keyPressed(int keyCode) override;
  void didDetachWithIME() override;

 private:
  void append(std::string_view text);
  void refresh();
  TextFieldDelegate* _delegate = nullptr;
  std::unique_ptr<TextFieldDelegate> _owned;
  std::string _input, _placeHolder;
  int _charCount = 0;
  Color4B _placeHolderColor{127, 127, 127, 255};
  Color4B _inputColor{255, 255, 255, 255};
  bool _secure = false, _supportEnter = false;
};

}  // namespace engine
