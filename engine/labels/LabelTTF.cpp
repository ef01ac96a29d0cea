// LabelTTF and LabelAtlas.
#include "engine/labels/LabelTTF.h"

#include <cstdio>

namespace engine {

// Wraps a system-font Label in a node that can carry other children and be flipped. init creates
// the inner label and adds it as a child; the methods then forward to it, and those that can
// change its size or flip call sync to copy the size and centre it again. They use _label without
// a null check, so init must have succeeded first. LabelAtlas, also here, is a character-map label
// set up from a property list.
LabelTTF* LabelTTF::create(const std::string& text, const std::string& fontName, float size,
                           const Size& d, Label::HAlign h, Label::VAlign v,
                           bool lineBreakWithoutSpace) {
  auto* l = new LabelTTF();
  if (!l->init(text, fontName, size, d, h, v, lineBreakWithoutSpace)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

LabelTTF::LabelTTF() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

LabelTTF::~LabelTTF() { clearRef(_label); }

bool LabelTTF::init(const std::string& text, const std::string& fontName, float size, const Size& d,
                    Label::HAlign h, Label::VAlign v, bool lineBreakWithoutSpace) {
  auto* label = new Label();
  // Set before the text exists, so the first real layout already breaks lines this way.
  label->setLineBreakWithoutSpace(lineBreakWithoutSpace);
  if (!label->initWithSystemFont(text, fontName, size, d, h, v)) {
    label->release();
    return false;
  }
  // The destructor gives this reference back; addChild makes the label a child besides.
  _label = label;  // the creation reference
  addChild(_label);
  // Fades and tints of the node reach the text it shows.
  setCascadeOpacityEnabled(true);
  setCascadeColorEnabled(true);
  sync();
  return true;
}

// Hides the inner label from callers who list the children they added themselves.
std::vector<Node*> LabelTTF::getOwnChildren() const {
  std::vector<Node*> out;
  for (Node* c : _children)
    if (c != _label) out.push_back(c);
  return out;
}

// The inner label's anchor is its centre, so placing it mid-node and scaling by -1 mirrors the
// text within the same box.
void LabelTTF::sync() {
  Size s = _label->getContentSize();
  setContentSize(s);
  _label->setPosition(s.width / 2, s.height / 2);
  _label->setScaleX(_flippedX ? -1.0f : 1.0f);
  _label->setScaleY(_flippedY ? -1.0f : 1.0f);
}

void LabelTTF::setString(const std::string& text) {
  _label->setString(text);
  sync();
}
const std::string& LabelTTF::getString() const { return _label->getString(); }
void LabelTTF::setFontName(const std::string& name) {
  _label->setFontName(name);
  sync();
}
const std::string& LabelTTF::getFontName() const { return _label->getFontName(); }
void LabelTTF::setFontSize(float size) {
  _label->setFontSize(size);
  sync();
}
float LabelTTF::getFontSize() const { return _label->getFontSize(); }
void LabelTTF::setDimensions(const Size& d) {
  _label->setDimensions(d.width, d.height);
  sync();
}
Size LabelTTF::getDimensions() const { return _label->getDimensions(); }
void LabelTTF::setFlippedX(bool on) {
  _flippedX = on;
  sync();
}
void LabelTTF::setFlippedY(bool on) {
  _flippedY = on;
  sync();
}
// Takes over the alpha already set, since the given colour has none.
void LabelTTF::setTextColor(const Color3B& c) {
  _label->setTextColor(Color4B(c, _label->getTextColor().a));
}
void LabelTTF::enableShadow(const Size& offset, const Color4B& color) {
  _label->enableShadow(color, offset);
}
void LabelTTF::disableShadow() { _label->disableShadow(); }
// Rounds to whole pixels: 1.5 becomes 2, while 0.4 becomes 0 and leaves no stroke.
void LabelTTF::enableStroke(const Color3B& color, float size) {
  _label->enableOutline(Color4B(color, 255), int(size + 0.5f));
  sync();
}
void LabelTTF::disableStroke() {
  _label->disableOutline();
  sync();
}
void LabelTTF::setLabelVisible(bool on) { _label->setVisible(on); }
void LabelTTF::setBlendFunc(const BlendFunc& f) { _label->setBlendFunc(f); }
const BlendFunc& LabelTTF::getBlendFunc() const { return _label->getBlendFunc(); }
Texture2D* LabelTTF::getTexture() const { return _label->getTexture(); }
// A given width breaks lines in both modes; what changes is whether the height follows the text or
// a given height is kept.
void LabelTTF::enableWrap(bool on) {
  _label->setOverflow(on ? Label::Overflow::RESIZE_HEIGHT : Label::Overflow::NONE);
  sync();
}

LabelAtlas* LabelAtlas::create(const std::string& text, const std::string& charMapFile) {
  auto* l = new LabelAtlas();
  if (!l->initWithCharMapPlist(charMapFile)) {
    l->release();
    return nullptr;
  }
  // The text is set after the font, since the property list's initialiser lays out an empty
  // string.
  l->setString(text);
  l->autorelease();
  return l;
}

std::string LabelAtlas::getDescription() const {
  // The fixed part and the longest int take 42 characters, so 48 is enough; the text is appended
  // outside the buffer and may have any length.
  char head[48];
  std::snprintf(head, sizeof head, "<LabelAtlas | Tag = %d, Label = '", _tag);
  return head + _text + "'>";
}

}  // namespace engine
