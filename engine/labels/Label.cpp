// Label: fonts, layout and drawing.
#include "engine/labels/Label.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/labels/BMFont.h"
#include "engine/labels/FontAtlas.h"
#include "engine/labels/Utf8.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/PropertyList.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

namespace {

// Builds and draws text nodes from a TrueType atlas, a bitmap font page or a picture of fixed-size
// cells. An initialiser fetches the new font before dropping the old one, then calls setString,
// which decodes the text and runs layout. layout breaks lines, places letters and fills _batches
// with uncoloured quads, one batch per layer and page; draw colours them and hands them to the
// renderer. Setters that move or add quads run layout again, while those that change colours set
// _colorsDirty and leave the work to the next draw. The font references must match _kind, because
// layout uses them without checking for null.
constexpr size_t kMaxLetters = 1 << 16;  // longer text is cut (and logged once per layout)

// Characters that a line may break before or after without a space. U+3000 falls in the first
// range and also counts as a space; the wrap test asks isSpace first, so it hangs at the line's
// end as other spaces do.
bool isCJK(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x20000;
}
// '\n' is left out because layout handles it separately. A no-break space (U+00A0) is not listed
// either, so lines do not break at it.
bool isSpace(char32_t c) { return c == ' ' || c == '\t' || c == 0x3000; }

// The order of the values is the drawing order: layout sorts the batches by them, lowest first.
enum Layer { kShadow, kOutline, kText };

}  // namespace

Label* Label::create() {
  auto* l = new Label();
  l->autorelease();
  return l;
}

// The four font factories share one pattern: on failure, release gives up the creation reference
// of the half-made label and null is returned; on success the label is autoreleased, so a caller
// who keeps it must retain it.
Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float size,
                            const Size& dimensions, HAlign h, VAlign v) {
  auto* l = new Label();
  if (!l->initWithTTF(text, fontFile, size, dimensions, h, v)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& fontName, float size,
                                   const Size& dimensions, HAlign h, VAlign v) {
  auto* l = new Label();
  if (!l->initWithSystemFont(text, fontName, size, dimensions, h, v)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

Label* Label::createWithBMFont(const std::string& fntFile, const std::string& text, HAlign h,
                               float maxLineWidth) {
  auto* l = new Label();
  if (!l->initWithBMFont(fntFile, text, h, maxLineWidth)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

Label* Label::createWithCharMap(const std::string& file, int itemWidth, int itemHeight,
                                int startChar) {
  auto* l = new Label();
  if (!l->initWithCharMap(file, itemWidth, itemHeight, startChar)) {
    l->release();
    return nullptr;
  }
  l->autorelease();
  return l;
}

Label::Label() { setAnchorPoint(Vec2(0.5f, 0.5f)); }

Label::~Label() {
  clearRef(_atlas);
  clearRef(_outlineAtlas);
  clearRef(_bmfont);
  clearRef(_texture);
}

// Switches the label to a TrueType font without laying out; the caller does that. The main atlas
// is fetched before any member changes, so a failure leaves the old font in use. If only the
// outline atlas fails, the switch still succeeds and the text is drawn without an outline.
bool Label::setTTF(const std::string& fontFile, const std::string& name, float size, bool system) {
  FontAtlas* atlas = FontAtlasCache::getFontAtlas(fontFile, size, 0);
  if (!atlas) return false;
  FontAtlas* outline = nullptr;
  if (_outline > 0) outline = FontAtlasCache::getFontAtlas(fontFile, size, _outline);
  clearRef(_bmfont);
  clearRef(_texture);
  setRef(_atlas, atlas);
  setRef(_outlineAtlas, outline);
  _kind = Kind::TTF;
  _fontFile = fontFile;
  _fontName = name;
  _fontSize = size;
  _systemFont = system;
  // Glyph pages hold coverage only and use straight alpha, unlike the other two kinds. A blend
  // function given through setBlendFunc survives the change of font.
  if (!_customBlend) _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
  return true;
}

// Dimensions and alignment are stored before setString, so its single layout already uses them.
// They are not touched when the font fails.
bool Label::initWithTTF(const std::string& text, const std::string& fontFile, float size,
                        const Size& dimensions, HAlign h, VAlign v) {
  if (!setTTF(fontFile, fontFile, size, false)) return false;
  _dimensions = dimensions;
  _hAlign = h;
  _vAlign = v;
  setString(text);
  return true;
}

// The resolved file goes to the atlas, while the given name is kept for getFontName and for later
// setFontName calls, which resolve again.
bool Label::initWithSystemFont(const std::string& text, const std::string& fontName, float size,
                               const Size& dimensions, HAlign h, VAlign v) {
  if (!setTTF(FontAtlasCache::resolveFont(fontName), fontName, size, true)) return false;
  _dimensions = dimensions;
  _hAlign = h;
  _vAlign = v;
  setString(text);
  return true;
}

// Both the description and its page picture must load before the label gives up its current font.
// imageOffset moves the drawn letters but not the pen, so line widths and breaks do not depend on
// it.
bool Label::initWithBMFont(const std::string& fntFile, const std::string& text, HAlign h,
                           float maxLineWidth, const Vec2& imageOffset) {
  BMFontConfiguration* font = BMFontConfiguration::create(fntFile);
  if (!font) return false;
  Texture2D* page = TextureCache::getInstance()->addImage(font->getPagePath());
  if (!page) {
    logError("ERROR: BMFont: %s: page %s missing", fntFile.c_str(), font->getPagePath().c_str());
    return false;
  }
  clearRef(_atlas);
  clearRef(_outlineAtlas);
  setRef(_bmfont, font);
  setRef(_texture, page);
  _kind = Kind::BMFONT;
  _fontName = fntFile;
  // Bitmap fonts have no chosen size; getFontSize reports the line height and setFontSize does
  // nothing for them.
  _fontSize = font->data().lineHeight;
  _hAlign = h;
  _maxLineWidth = maxLineWidth;
  _imageOffset = imageOffset;
  if (!_customBlend) _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  setString(text);
  return true;
}

bool Label::initWithCharMap(const std::string& file, int itemWidth, int itemHeight, int startChar) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  if (!t) return false;  // the cache logged why
  return initWithCharMap(t, itemWidth, itemHeight, startChar);
}

// A cell must be at least one pixel and fit in the picture. That keeps the column and row counts
// in layout at one or more and its divisions by the cell size valid.
bool Label::initWithCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startChar) {
  if (!texture || itemWidth <= 0 || itemHeight <= 0 || itemWidth > texture->getPixelsWide() ||
      itemHeight > texture->getPixelsHigh() || startChar < 0) {
    logError("ERROR: Label: character map of %dx%d cells refused", itemWidth, itemHeight);
    return false;
  }
  clearRef(_atlas);
  clearRef(_outlineAtlas);
  clearRef(_bmfont);
  setRef(_texture, texture);
  _kind = Kind::CHARMAP;
  _itemWidth = itemWidth;
  _itemHeight = itemHeight;
  _startChar = startChar;
  _fontSize = float(itemHeight);
  if (!_customBlend) _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
  // Lays the label's current text out again with the new cells; a new label has an empty text
  // here.
  setString(_text);
  return true;
}

// Reads the property list, then passes its values to initWithCharMap, which also refuses cell
// sizes of zero or less.
bool Label::initWithCharMapPlist(const std::string& plistFile) {
  FileUtils* files = FileUtils::getInstance();
  std::string path = files->fullPathForFilename(plistFile);
  if (path.empty()) path = plistFile;
  std::string text = files->isFileExist(path) ? files->getStringFromFile(path) : std::string();
  PlistValue v;
  if (text.empty() || !parsePropertyList(text, v, plistFile)) {
    logError("ERROR: Label: cannot read character map %s", plistFile.c_str());
    return false;
  }
  const std::string& image = v["textureFilename"].asString();
  if (image.empty()) {
    logError("ERROR: Label: %s names no texture", plistFile.c_str());
    return false;
  }
  // The picture is looked up beside the property list: for "fonts/num.plist" the folder is
  // "fonts/", and without a slash it is empty.
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // The first character may be a number or a one-character string: "0" gives 48, the code of that
  // digit. Other strings keep whatever asInt made of them.
  int first = v["firstChar"].asInt(0);
  if (v["firstChar"].type == PlistValue::Type::String && v["firstChar"].text.size() == 1)
    first = static_cast<unsigned char>(v["firstChar"].text[0]);
  return initWithCharMap(folder + image, v["itemWidth"].asInt(0), v["itemHeight"].asInt(0), first);
}

// _text keeps the whole string even when the code points are cut, so getString returns the full
// text while getStringLength counts the letters laid out, at most 65536. Invoking it with _text
// itself, as initWithCharMap does, is fine, since assigning a string to itself changes nothing.
void Label::setString(const std::string& text) {
  _text = text;
  _codePoints = utf8ToCodePoints(text);
  if (_codePoints.size() > kMaxLetters) {
    logError("ERROR: Label: text of %zu characters cut to %zu", _codePoints.size(), kMaxLetters);
    _codePoints.resize(kMaxLetters);
  }
  layout();
}

void Label::setTextColor(const Color4B& c) {
  _textColor = c;
  _colorsDirty = true;
}

// Shadow quads exist only after a layout, so switching it on or moving it needs one. The shadow
// does not add to the content size.
void Label::enableShadow(const Color4B& color, const Size& offset) {
  _shadow = true;
  _shadowColor = color;
  _shadowOffset = offset;
  layout();
}

void Label::disableShadow() {
  if (!_shadow) return;
  _shadow = false;
  layout();
}

// The size picks a separate glyph atlas, so a new size means a rebuild, but a new colour alone
// needs just a recolouring. Sizes are clamped to 0 to 32, and 0 removes the outline.
void Label::enableOutline(const Color4B& color, int size) {
  _outlineColor = color;
  int s = std::clamp(size, 0, 32);
  if (s == _outline) {
    _colorsDirty = true;
    return;
  }
  _outline = s;
  rebuildAtlas();
}

void Label::disableOutline() {
  if (_outline == 0) return;
  _outline = 0;
  rebuildAtlas();
}

// Other kinds keep the outline size but draw none; setTTF picks it up if the label later gets a
// TrueType font.
void Label::rebuildAtlas() {
  if (_kind != Kind::TTF) return;
  setRef(_outlineAtlas,
         _outline > 0 ? FontAtlasCache::getFontAtlas(_fontFile, _fontSize, _outline) : nullptr);
  layout();
}

// Zero means "not set", and negative, infinite or NaN values become zero, so layout never gets a
// NaN limit from here.
void Label::setDimensions(float width, float height) {
  _dimensions = Size(std::max(0.0f, std::isfinite(width) ? width : 0.0f),
                     std::max(0.0f, std::isfinite(height) ? height : 0.0f));
  layout();
}

// Limits line breaking only while the dimensions have no width, and does not widen the content:
// that stays as wide as the longest line.
void Label::setWidth(float width) {
  _maxLineWidth = std::isfinite(width) && width > 0 ? width : 0;
  layout();
}

void Label::setAlignment(HAlign h) {
  _hAlign = h;
  layout();
}

void Label::setAlignment(HAlign h, VAlign v) {
  _hAlign = h;
  _vAlign = v;
  layout();
}

void Label::setLineBreakWithoutSpace(bool on) {
  _breakWithoutSpace = on;
  layout();
}

void Label::setOverflow(Overflow o) {
  _overflow = o;
  layout();
}

// For a font that cannot be loaded, the old one stays and no layout runs.
void Label::setFontName(const std::string& name) {
  if (_kind != Kind::TTF) return;
  std::string file = _systemFont ? FontAtlasCache::resolveFont(name) : name;
  if (setTTF(file, name, _fontSize, _systemFont)) layout();
}

void Label::setFontSize(float size) {
  if (_kind != Kind::TTF || size == _fontSize) return;
  if (setTTF(_fontFile, _fontName, size, _systemFont)) layout();
}

void Label::setBlendFunc(const BlendFunc& f) {
  _blendFunc = f;
  _customBlend = true;
}

void Label::setOpacityModifyRGB(bool on) {
  _opacityModifyRGB = on;
  _colorsDirty = true;
}

Texture2D* Label::getTexture() const {
  if (_kind == Kind::TTF) {
    if (!_atlas) return nullptr;
    _atlas->commit();  // the first page exists once something was laid out
    return _atlas->getPage(0);
  }
  return _texture;
}

// The base class works out _displayedColor, which draw multiplies into the letters' colours; the
// quads' positions stay valid, so no layout is needed.
void Label::updateDisplayedColor(const Color3B& parentColor) {
  Node::updateDisplayedColor(parentColor);
  _colorsDirty = true;
}

void Label::updateDisplayedOpacity(uint8_t parentOpacity) {
  Node::updateDisplayedOpacity(parentOpacity);
  _colorsDirty = true;
}

// Rebuilds lines, quads, letter rectangles and content size from the code points. Node space has y
// pointing up with the origin at the bottom left, so lines run downwards from `top`.
void Label::layout() {
  _batches.clear();
  _letterRects.clear();
  _lineCount = 0;
  // New quads start with zeroed colours, so draw must fill them in.
  _colorsDirty = true;
  if (_kind == Kind::NONE) {
    setContentSize(_dimensions);
    return;
  }
  const BMFontData* bm = _bmfont ? &_bmfont->data() : nullptr;
  float lineHeight = _kind == Kind::TTF      ? _atlas->getLineHeight()
                     : _kind == Kind::BMFONT ? bm->lineHeight
                                             : float(_itemHeight);
  // A character missing from a bitmap font takes no width; in a character map it still takes a
  // whole cell. The drawing loop below moves its pen by the same amounts, or alignment would be
  // off.
  auto advance = [&](char32_t c) -> float {
    switch (_kind) {
      case Kind::TTF:
        return _atlas->glyph(c).xAdvance;
      case Kind::BMFONT: {
        auto it = bm->chars.find(c);
        return it == bm->chars.end() ? 0 : it->second.xAdvance;
      }
      default:
        return float(_itemWidth);
    }
  };
  auto kern = [&](char32_t a, char32_t b) -> float {
    if (_kind == Kind::TTF) return _atlas->kerning(a, b);
    if (_kind == Kind::BMFONT) {
      auto it = bm->kerning.find({a, b});
      return it == bm->kerning.end() ? 0 : it->second;
    }
    return 0;
  };

  // Lines of letter indices.
  float maxWidth = _dimensions.width > 0 ? _dimensions.width
                   : _maxLineWidth > 0   ? _maxLineWidth
                                         : std::numeric_limits<float>::infinity();
  // Starting with one line means empty text still has a line count of 1 and the height of one
  // line. A final '\n' likewise adds an empty line.
  std::vector<std::vector<size_t>> lines(1);
  float pen = 0;
  auto lineWidth = [&](const std::vector<size_t>& line) {
    float w = 0, last = 0;
    for (size_t k = 0; k < line.size(); ++k) {
      char32_t c = _codePoints[line[k]];
      if (k > 0) w += kern(_codePoints[line[k - 1]], c);
      float a = advance(c);
      w += a;
      if (!isSpace(c)) last = w;
    }
    return last;  // trailing spaces do not count
  };
  for (size_t i = 0; i < _codePoints.size(); ++i) {
    char32_t c = _codePoints[i];
    if (c == '\n') {
      lines.emplace_back();
      pen = 0;
      continue;
    }
    std::vector<size_t>& line = lines.back();
    float a = advance(c) + (line.empty() ? 0 : kern(_codePoints[line.back()], c));
    // Spaces never start a new line; they may hang past the limit and are trimmed at the break. A
    // letter wider than the limit is still placed on an empty line, so the loop cannot produce
    // endless empty lines.
    if (pen + a > maxWidth && !line.empty() && !isSpace(c)) {
      size_t cut = line.size();  // letters [cut, end) move to the next line
      // Walks back to just after the last space or CJK character. With advances of 10, no kerning
      // and a limit of 45, "ab cd" overflows at 'd' (40 + 10): k stops at 3, 'c' moves down, the
      // space is trimmed, and the lines are "ab" and "cd". If k reaches 0 the line is one long
      // word, and it is cut right before this letter.
      if (!_breakWithoutSpace && !isCJK(c)) {
        size_t k = line.size();
        while (k > 0 && !isSpace(_codePoints[line[k - 1]]) && !isCJK(_codePoints[line[k - 1]])) --k;
        if (k > 0) cut = k;
      }
      std::vector<size_t> next(line.begin() + std::ptrdiff_t(cut), line.end());
      line.resize(cut);
      while (!line.empty() && isSpace(_codePoints[line.back()])) line.pop_back();
      lines.push_back(std::move(next));
      pen = 0;  // the moved letters' advances
      for (size_t k = 0; k < lines.back().size(); ++k) pen += advance(_codePoints[lines.back()[k]]);
      // The letter now follows a different neighbour, or none, so its kerning is worked out again.
      a = advance(c) + (lines.back().empty() ? 0 : kern(_codePoints[lines.back().back()], c));
    }
    if (lines.back().empty() && isSpace(c) && lines.size() > 1 && _codePoints[i - 1] != '\n')
      continue;  // a wrapped line does not start with the space it broke at
    lines.back().push_back(i);
    pen += a;
  }

  std::vector<float> widths(lines.size());
  float textWidth = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    widths[k] = lineWidth(lines[k]);
    textWidth = std::max(textWidth, widths[k]);
  }
  _lineCount = int(lines.size());
  float textHeight = lineHeight * float(lines.size());
  // Without a given width the content is as wide as the longest line, so alignment only shifts the
  // shorter ones.
  float W = _dimensions.width > 0 ? _dimensions.width : textWidth;
  bool fixedHeight = _dimensions.height > 0 && _overflow != Overflow::RESIZE_HEIGHT;
  float H = fixedHeight ? _dimensions.height : textHeight;
  // `top` is the y of the first line's upper edge. With H = 100 and a text height of 40 it is 100
  // for top, 70 for centre and 40 for bottom, where the last line ends at 0.
  float top = H;
  if (_vAlign == VAlign::CENTER) top = H - (H - textHeight) / 2;
  if (_vAlign == VAlign::BOTTOM) top = textHeight;
  // Clamping needs at least one given dimension; otherwise the content already follows the text.
  bool clamp = (_overflow == Overflow::CLAMP || _overflow == Overflow::SHRINK) &&
               (_dimensions.width > 0 || _dimensions.height > 0);

  // Letters into batches by layer and page.
  auto addQuad = [&](int layer, FontAtlas* atlas, int page, Texture2D* tex, const Rect& box,
                     const Rect& texRect) {
    float tw = atlas ? float(FontAtlas::kPageSize) : tex ? float(tex->getPixelsWide()) : 0;
    float th = atlas ? float(FontAtlas::kPageSize) : tex ? float(tex->getPixelsHigh()) : 0;
    if (tw <= 0 || th <= 0) return;
    // Texture rectangles are in pixels from the picture's upper edge, so `t` goes to the upper
    // vertices and `b` to the lower ones. A cell at (16, 32) of 16x32 in a 128x64 picture gives l
    // 0.125, r 0.25, t 0.5, b 1.
    float l = texRect.origin.x / tw, r = (texRect.origin.x + texRect.size.width) / tw;
    float t = texRect.origin.y / th, b = (texRect.origin.y + texRect.size.height) / th;
    V3F_C4B_T2F_Quad q{};
    q.bl.vertices = Vec3(box.getMinX(), box.getMinY(), 0);
    q.br.vertices = Vec3(box.getMaxX(), box.getMinY(), 0);
    q.tl.vertices = Vec3(box.getMinX(), box.getMaxY(), 0);
    q.tr.vertices = Vec3(box.getMaxX(), box.getMaxY(), 0);
    q.tl.texCoords = {l, t};
    q.tr.texCoords = {r, t};
    q.bl.texCoords = {l, b};
    q.br.texCoords = {r, b};
    Batch* batch = nullptr;
    for (Batch& existing : _batches)
      if (existing.layer == layer && existing.atlas == atlas && existing.page == page &&
          existing.texture == tex)
        batch = &existing;
    if (!batch) {
      _batches.emplace_back();
      batch = &_batches.back();
      batch->layer = layer;
      batch->atlas = atlas;
      batch->page = page;
      batch->texture = tex;
    }
    batch->quads.push_back(q);
  };
  auto shifted = [&](const Rect& r) {
    return Rect(r.origin.x + _shadowOffset.width, r.origin.y + _shadowOffset.height, r.size.width,
                r.size.height);
  };

  if (_kind == Kind::TTF) {
    // Requests each glyph before placing starts; the results are dropped, so the calls matter for
    // what they do to the atlas.
    for (size_t i = 0; i < _codePoints.size(); ++i) _atlas->glyph(_codePoints[i]);
    if (_outlineAtlas)
      for (size_t i = 0; i < _codePoints.size(); ++i) _outlineAtlas->glyph(_codePoints[i]);
  }
  for (size_t k = 0; k < lines.size(); ++k) {
    float x = _hAlign == HAlign::CENTER  ? (W - widths[k]) / 2
              : _hAlign == HAlign::RIGHT ? W - widths[k]
                                         : 0;
    float lineTop = top - lineHeight * float(k);
    float penX = x;
    for (size_t n = 0; n < lines[k].size(); ++n) {
      char32_t c = _codePoints[lines[k][n]];
      if (n > 0) penX += kern(_codePoints[lines[k][n - 1]], c);
      Rect box, texRect;
      Texture2D* tex = nullptr;
      bool drawn = false;
      if (_kind == Kind::TTF) {
        const GlyphInfo& g = _atlas->glyph(c);
        // Glyph offsets count from the baseline, which lies one ascender below the line's upper
        // edge; yOffset leads to the glyph's top, hence the height is subtracted to reach the
        // box's bottom.
        float baseline = lineTop - _atlas->getAscender();
        if (g.valid) {
          box = Rect(penX + g.xOffset, baseline + g.yOffset - g.rect.size.height, g.rect.size.width,
                     g.rect.size.height);
          texRect = g.rect;
          drawn = true;
        }
        // A letter is kept or dropped whole, with half a pixel of tolerance. The plain glyph's box
        // decides, so an outline or shadow may reach past the edge.
        bool inside = !clamp || (box.getMinX() >= -0.5f && box.getMaxX() <= W + 0.5f &&
                                 box.getMinY() >= -0.5f && box.getMaxY() <= H + 0.5f);
        if (drawn && inside) {
          if (_outlineAtlas) {
            const GlyphInfo& og = _outlineAtlas->glyph(c);
            if (og.valid) {
              Rect obox(penX + og.xOffset, baseline + og.yOffset - og.rect.size.height,
                        og.rect.size.width, og.rect.size.height);
              // With an outline, the shadow is cast by the wider outlined glyph, so it matches the
              // visible shape.
              if (_shadow)
                addQuad(kShadow, _outlineAtlas, og.page, nullptr, shifted(obox), og.rect);
              addQuad(kOutline, _outlineAtlas, og.page, nullptr, obox, og.rect);
            }
          } else if (_shadow) {
            addQuad(kShadow, _atlas, g.page, nullptr, shifted(box), g.rect);
          }
          addQuad(kText, _atlas, g.page, nullptr, box, texRect);
          // Letters that are not drawn add no rectangle, so an index in this list is not an index
          // in the text.
          _letterRects.push_back(box);
        }
        penX += g.xAdvance;
        continue;
      }
      if (_kind == Kind::BMFONT) {
        auto it = bm->chars.find(c);
        if (it != bm->chars.end()) {
          const BMFontChar& ch = it->second;
          box = Rect(penX + ch.xOffset + _imageOffset.x,
                     lineTop - ch.yOffset - ch.rect.size.height + _imageOffset.y,
                     ch.rect.size.width, ch.rect.size.height);
          texRect = ch.rect;
          tex = _texture;
          drawn = ch.rect.size.width > 0 && ch.rect.size.height > 0;
          penX += ch.xAdvance;
        }
      } else {
        // With a first character of 48 and 8 columns, '9' (57) has index 9: column 1, row 1.
        // Characters before the first or past the last cell are not drawn, but the pen still moves
        // one cell.
        long index = long(c) - _startChar;
        int cols = _texture->getPixelsWide() / _itemWidth;
        int rows = _texture->getPixelsHigh() / _itemHeight;
        if (index >= 0 && cols > 0 && index < long(cols) * rows) {
          texRect = Rect(float((index % cols) * _itemWidth), float((index / cols) * _itemHeight),
                         float(_itemWidth), float(_itemHeight));
          box = Rect(penX, lineTop - float(_itemHeight), float(_itemWidth), float(_itemHeight));
          tex = _texture;
          drawn = true;
        }
        penX += float(_itemWidth);
      }
      bool inside = !clamp || (box.getMinX() >= -0.5f && box.getMaxX() <= W + 0.5f &&
                               box.getMinY() >= -0.5f && box.getMaxY() <= H + 0.5f);
      if (drawn && inside) {
        if (_shadow) addQuad(kShadow, nullptr, 0, tex, shifted(box), texRect);
        addQuad(kText, nullptr, 0, tex, box, texRect);
        _letterRects.push_back(box);
      }
    }
  }
  // Shadow below outline below text.
  std::stable_sort(_batches.begin(), _batches.end(),
                   [](const Batch& a, const Batch& b) { return a.layer < b.layer; });
  setContentSize(Size(W, H));
}

// Recolours the quads if needed and issues one command per batch. Both atlases are committed
// before their pages are requested, the same order getTexture keeps.
void Label::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  if (_batches.empty()) return;
  if (_atlas) _atlas->commit();
  if (_outlineAtlas) _outlineAtlas->commit();
  bool alphaOnly = _kind == Kind::TTF;
  GLProgram* program = GLProgramCache::getInstance()->getGLProgram(
      alphaOnly ? GLProgramCache::SHADER_POSITION_TEXTURE_A8_COLOR
                : GLProgramCache::SHADER_POSITION_TEXTURE_COLOR);
  const Color3B& tint = _displayedColor;
  auto colourOf = [&](const Color4B& c) {
    // Integer division rounds down: an alpha of 200 at opacity 128 gives 100.
    Color4B out(uint8_t(c.r * tint.r / 255), uint8_t(c.g * tint.g / 255),
                uint8_t(c.b * tint.b / 255), uint8_t(c.a * _displayedOpacity / 255));
    // Pictures are blended as premultiplied by default, so the colour is scaled by the alpha too:
    // red 255 at alpha 100 becomes 100. TrueType text skips this because it uses straight alpha.
    if (!alphaOnly && _opacityModifyRGB) {
      out.r = uint8_t(out.r * out.a / 255);
      out.g = uint8_t(out.g * out.a / 255);
      out.b = uint8_t(out.b * out.a / 255);
    }
    return out;
  };
  for (Batch& b : _batches) {
    if (_colorsDirty) {
      Color4B c = colourOf(b.layer == kShadow    ? _shadowColor
                           : b.layer == kOutline ? _outlineColor
                                                 : _textColor);
      for (auto& q : b.quads) q.tl.colors = q.tr.colors = q.bl.colors = q.br.colors = c;
    }
    Texture2D* tex = b.atlas ? b.atlas->getPage(b.page) : b.texture;
    // Colours were written above, before this skip, so a batch without a texture this time is
    // already coloured when it gets one.
    if (!tex || b.quads.empty()) continue;
    b.command.init(_globalZOrder, tex->getName(), program, _blendFunc, b.quads.data(),
                   b.quads.size(), transform);
    renderer->addCommand(&b.command);
  }
  _colorsDirty = false;
}

}  // namespace engine
