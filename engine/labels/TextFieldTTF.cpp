// TextFieldTTF: keyboard input into a label.
#include "engine/labels/TextFieldTTF.h"

#include "engine/labels/Utf8.h"

namespace engine {

// Keeps the typed text in _input and shows the placeholder, the text or a row of bullets through
// the base label. Each change to the text, the colours or the secure flag ends in refresh(), which
// picks what is shown. Keyboard events come in through insertText, deleteBackward and keyPressed,
// and the delegate is asked before typed text is inserted or removed. setString bypasses the
// delegate.
TextFieldTTF* TextFieldTTF::create(const std::string& placeholder, const std::string& fontName,
                                   float size) {
  auto* f = new TextFieldTTF();
  if (!f->initWithSystemFont("", fontName, size, Size(), HAlign::LEFT, VAlign::TOP)) {
    f->release();
    return nullptr;
  }
  f->setPlaceHolder(placeholder);
  f->autorelease();
  return f;
}

// attachWithIME hands the dispatcher a raw pointer to this field, so the field takes itself out
// before it goes away.
TextFieldTTF::~TextFieldTTF() { IMEDispatcher::instance().detach(this); }

bool TextFieldTTF::attachWithIME() {
  if (isAttachedWithIME()) return true;
  // The delegate's refusal is checked before any keyboard event is sent, so a refused attach
  // changes nothing here.
  if (_delegate && _delegate->onAttachWithIME(this)) return false;
  if (_delegate) _delegate->onKeyboardWillShow(this);
  IMEDispatcher::instance().attach(this);
  if (_delegate) _delegate->onKeyboardDidShow(this);
  return true;
}

bool TextFieldTTF::detachWithIME() {
  if (!isAttachedWithIME()) return false;
  if (_delegate && _delegate->onDetachWithIME(this)) return false;
  if (_delegate) _delegate->onKeyboardWillHide(this);
  IMEDispatcher::instance().detach(this);
  if (_delegate) _delegate->onKeyboardDidHide(this);
  return true;
}

void TextFieldTTF::didDetachWithIME() {
  if (_delegate) _delegate->onKeyboardDidHide(this);
}

void TextFieldTTF::setString(const std::string& text) {
  _input = text;
  _charCount = int(utf8ToCodePoints(text).size());
  refresh();
}

void TextFieldTTF::setPlaceHolder(const std::string& text) {
  _placeHolder = text;
  refresh();
}

void TextFieldTTF::setColorSpaceHolder(const Color4B& c) {
  _placeHolderColor = c;
  refresh();
}

void TextFieldTTF::setTextColor(const Color4B& c) {
  _inputColor = c;
  refresh();
}

void TextFieldTTF::setSecureTextEntry(bool on) {
  _secure = on;
  refresh();
}

// The Label:: qualifiers matter: this class's own setString and setTextColor call refresh(), so
// unqualified calls here would recurse without end.
void TextFieldTTF::refresh() {
  if (_input.empty()) {
    Label::setTextColor(_placeHolderColor);
    Label::setString(_placeHolder);
    return;
  }
  Label::setTextColor(_inputColor);
  if (_secure) {
    std::string dots;
    for (int i = 0; i < _charCount; ++i) dots += "\xE2\x80\xA2";  // U+2022
    Label::setString(dots);
  } else {
    Label::setString(_input);
  }
}

void TextFieldTTF::append(std::string_view text) {
  _input.append(text);
  _charCount = int(utf8ToCodePoints(_input).size());
  refresh();
}

void TextFieldTTF::insertText(std::string_view text) {
  // With no newline, substr(0, npos) takes the whole text; a lone newline leaves `before` empty
  // and skips the first offer.
  size_t nl = text.find('\n');
  std::string_view before = text.substr(0, nl);
  if (!before.empty()) {
    int len = int(utf8ToCodePoints(before).size());
    if (!(_delegate && _delegate->onInsertText(this, before, len))) append(before);
  }
  if (nl == std::string_view::npos) return;
  bool refused = _delegate && _delegate->onInsertText(this, "\n", 1);
  if (_supportEnter) append("\n");
  if (!refused) detachWithIME();
}

void TextFieldTTF::deleteBackward() {
  if (_input.empty()) return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte, so a whole character goes: for
  // E2 80 A2 start moves back two bytes and three are removed.
  size_t start = _input.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(_input[start]) & 0xC0) == 0x80) --start;
  std::string_view last(_input.data() + start, _input.size() - start);
  if (_delegate && _delegate->onDeleteBackward(this, last, 1)) return;
  _input.resize(start);
  _charCount = int(utf8ToCodePoints(_input).size());
  refresh();
  if (_delegate) _delegate->onDeleteBackwardNotify(this);
}

void TextFieldTTF::keyPressed(int keyCode) {
  if (_delegate) _delegate->onKeyPressed(this, keyCode);
}

}  // namespace engine
