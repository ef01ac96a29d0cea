// Label: a line or block of text drawn from one of three kinds of font:
// a TrueType font (FreeType glyphs in a shared atlas, FontAtlas.h), a bitmap
// font (.fnt, BMFont.h) or a character map (a picture of fixed-size cells in
// code-point order).
//
// Layout happens when the text or a setting changes, so the content size is
// always current: lines break at '\n', and, with a width (the dimensions'
// or a bitmap font's line width), after spaces and between CJK characters,
// or anywhere with line-break-without-space. Each line is aligned left,
// centred or right in the content width; the block is aligned top, centred
// or bottom in the content height. Overflow: none (the content grows),
// clamp (letters outside the dimensions are left out), resize-height (the
// width is kept, the height follows the text); shrink is drawn as clamp.
//
// Drawing: the letters of one page go out as one quad command (shadow, then
// outline, then the text), so they batch with each other and with labels of
// the same font. TrueType text draws with the A8 program and straight alpha;
// bitmap fonts and character maps with the sprite program.
//
// Ownership: retains its atlas, bitmap font and texture. Threads: frame-loop
// thread only.
#pragma once

#include <string>
#include <vector>

#include "engine/render/RenderCommand.h"
#include "engine/render/Types.h"
#include "engine/scene/Node.h"

namespace engine {

class BMFontConfiguration;
class FontAtlas;
class Texture2D;

class Label : public Node {
 public:
  enum class Overflow { NONE = 0, CLAMP = 1, SHRINK = 2, RESIZE_HEIGHT = 3 };
  enum class HAlign { LEFT = 0, CENTER = 1, RIGHT = 2 };
  enum class VAlign { TOP = 0, CENTER = 1, BOTTOM = 2 };
  enum class Kind { NONE, TTF, BMFONT, CHARMAP };

  static Label* create();  // autoreleased, no font: draws nothing
  // Null (logged) when the font cannot be used.
  static Label* createWithTTF(const std::string& text, const std::string& fontFile, float size,
                              const Size& dimensions = Size(), HAlign h = HAlign::LEFT,
                              VAlign v = VAlign::TOP);
  static Label* createWithSystemFont(const std::string& text, const std::string& fontName,
                                     float size, const Size& dimensions = Size(),
                                     HAlign h = HAlign::LEFT, VAlign v = VAlign::TOP);
  static Label* createWithBMFont(const std::string& fntFile, const std::string& text,
                                 HAlign h = HAlign::LEFT, float maxLineWidth = 0);
  static Label* createWithCharMap(const std::string& file, int itemWidth, int itemHeight,
                                  int startChar);

  Label();
  ~Label() override;

  // Initialisers: false (logged, the label unchanged) when the font cannot be used.
  bool initWithTTF(const std::string& text, const std::string& fontFile, float size,
                   const Size& dimensions, HAlign h, VAlign v);
  bool initWithSystemFont(const std::string& text, const std::string& fontName, float size,
                          const Size& dimensions, HAlign h, VAlign v);
  bool initWithBMFont(const std::string& fntFile, const std::string& text, HAlign h,
                      float maxLineWidth, const Vec2& imageOffset = Vec2());
  bool initWithCharMap(const std::string& file, int itemWidth, int itemHeight, int startChar);
  bool initWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar);
  // A character-map description: a property list with "textureFilename",
  // "itemWidth", "itemHeight" and "firstChar".
  bool initWithCharMapPlist(const std::string& plistFile);

  virtual void setString(const std::string& text);
  // The text shown (a text field answers with its input instead).
  virtual const std::string& getString() const { return _text; }
  size_t getStringLength() const { return _codePoints.size(); }

  void setTextColor(const Color4B& c);
  const Color4B& getTextColor() const { return _textColor; }
  void enableShadow(const Color4B& color, const Size& offset);
  void disableShadow();
  bool isShadowEnabled() const { return _shadow; }
  // TrueType labels only; size in pixels (at most 32).
  void enableOutline(const Color4B& color, int size);
  void disableOutline();
  int getOutlineSize() const { return _outline; }

  void setDimensions(float width, float height);
  Size getDimensions() const { return _dimensions; }
  // Line width of a bitmap-font label (0: none).
  void setWidth(float width);
  void setAlignment(HAlign h);
  void setAlignment(HAlign h, VAlign v);
  HAlign getHorizontalAlignment() const { return _hAlign; }
  VAlign getVerticalAlignment() const { return _vAlign; }
  void setLineBreakWithoutSpace(bool on);
  bool isLineBreakWithoutSpace() const { return _breakWithoutSpace; }
  void setOverflow(Overflow o);
  Overflow getOverflow() const { return _overflow; }

  Kind getKind() const { return _kind; }
  // TrueType: the font file (system fonts: the name given); size in points.
  const std::string& getFontName() const { return _fontName; }
  float getFontSize() const { return _fontSize; }
  void setFontName(const std::string& name);
  void setFontSize(float size);

  void setBlendFunc(const BlendFunc& f);
  const BlendFunc& getBlendFunc() const { return _blendFunc; }
  void setOpacityModifyRGB(bool on);
  bool isOpacityModifyRGB() const { return _opacityModifyRGB; }
  // The texture of the first page (a glyph atlas, a bitmap font's page, a
  // character map), or null.
  Texture2D* getTexture() const;
  // Lines of the last layout.
  int getLineCount() const { return _lineCount; }
  // Where each drawn letter went (node space), for tests and hit tests.
  const std::vector<Rect>& getLetterRects() const { return _letterRects; }

  void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
  void updateDisplayedColor(const Color3B& parentColor) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;

 protected:
  bool setTTF(const std::string& fontFile, const std::string& name, float size, bool system);
  void layout();
  void rebuildAtlas();
  // The quads of one layer (shadow, outline, text) on one page.
  struct Batch {
    int layer = 0;
    FontAtlas* atlas = nullptr;  // borrowed: the page's atlas (TrueType)
    int page = 0;
    Texture2D* texture = nullptr;  // borrowed: bitmap font page, character map
    std::vector<V3F_C4B_T2F_Quad> quads;
    QuadCommand command;
  };

  Kind _kind = Kind::NONE;
  std::string _text;
  std::u32string _codePoints;
  FontAtlas* _atlas = nullptr;             // retained (TrueType)
  FontAtlas* _outlineAtlas = nullptr;      // retained (TrueType with outline)
  BMFontConfiguration* _bmfont = nullptr;  // retained
  Texture2D* _texture = nullptr;           // retained (bitmap font page, character map)
  std::string _fontName, _fontFile;
  float _fontSize = 0;
  bool _systemFont = false;
  int _itemWidth = 0, _itemHeight = 0, _startChar = 0;
  Vec2 _imageOffset;
  Size _dimensions;
  float _maxLineWidth = 0;
  HAlign _hAlign = HAlign::LEFT;
  VAlign _vAlign = VAlign::TOP;
  bool _breakWithoutSpace = false;
  Overflow _overflow = Overflow::NONE;
  Color4B _textColor{255, 255, 255, 255};
  bool _shadow = false;
  Color4B _shadowColor{0, 0, 0, 255};
  Size _shadowOffset;
  int _outline = 0;
  Color4B _outlineColor{0, 0, 0, 255};
  BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  bool _customBlend = false;
  bool _opacityModifyRGB = true;
  int _lineCount = 0;
  std::vector<Rect> _letterRects;
  std::vector<Batch> _batches;  // rebuilt by layout, colours by draw
  bool _colorsDirty = true;
};

}  // namespace engine
