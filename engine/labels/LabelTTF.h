// LabelTTF: a node around an inner TrueType Label (system font names map to
// the system font), passing its settings through. Its content size is the
// inner label's, which sits centred in it; flipping mirrors the inner label.
//
// LabelAtlas: a label whose font is a character map, described by a
// property-list file (Label::initWithCharMapPlist).
//
// Threads: frame-loop thread only.
#pragma once

#include <string>

#include "engine/labels/Label.h"

namespace engine {

class LabelTTF : public Node {
 public:
  // Null (logged) when the font cannot be used.
  static LabelTTF* create(const std::string& text, const std::string& fontName, float size,
                          const Size& dimensions = Size(), Label::HAlign h = Label::HAlign::LEFT,
                          Label::VAlign v = Label::VAlign::CENTER,
                          bool lineBreakWithoutSpace = false);
  LabelTTF();
  ~LabelTTF() override;

  Label* getLabel() const { return _label; }
  // The children a script sees: all but the inner label.
  std::vector<Node*> getOwnChildren() const;

  void setString(const std::string& text);
  const std::string& getString() const;
  void setFontName(const std::string& name);
  const std::string& getFontName() const;
  void setFontSize(float size);
  float getFontSize() const;
  void setDimensions(const Size& d);
  Size getDimensions() const;
  void setFlippedX(bool on);
  void setFlippedY(bool on);
  void setTextColor(const Color3B& c);
  void enableShadow(const Size& offset, const Color4B& color);
  void disableShadow();
  void enableStroke(const Color3B& color, float size);
  void disableStroke();
  void setLabelVisible(bool on);
  void setBlendFunc(const BlendFunc& f);
  const BlendFunc& getBlendFunc() const;
  Texture2D* getTexture() const;
  void enableWrap(bool on);

 private:
  bool init(const std::string& text, const std::string& fontName, float size, const Size& d,
            Label::HAlign h, Label::VAlign v, bool lineBreakWithoutSpace);
  void sync();
  Label* _label = nullptr;  // retained and a child
  bool _flippedX = false, _flippedY = false;
};

class LabelAtlas : public Label {
 public:
  // Null (logged) when the description or its picture cannot be used.
  static LabelAtlas* create(const std::string& text, const std::string& charMapFile);
  // "<LabelAtlas | Tag = %d, Label = '%s'>".
  std::string getDescription() const;
};

}  // namespace engine
