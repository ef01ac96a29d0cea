// Fonts for labels: TrueType faces through FreeType, their glyphs rasterised
// once into alpha atlas pages and reused by every label of the same font,
// size and outline.
//
// FontAtlas: one face at one pixel size (and outline width). Glyphs are
// rasterised on first use and packed in rows into 512 x 512 A8 pages; a page
// is uploaded when a label is laid out with new glyphs. FontAtlasCache: the
// atlases by (font file, size, outline), and the system font the engine uses
// for a font name that is no file.
//
// Ownership: the cache retains its atlases; a label retains the atlas it
// uses, so a purge of the cache never pulls pages from under a label.
// Threads: frame-loop thread only (pages are GL textures).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/math/Rect.h"

namespace engine {

class Texture2D;

struct GlyphInfo {
  bool valid = false;  // the face has the glyph (else it draws nothing but advances)
  int page = 0;        // atlas page
  Rect rect;           // in the page, pixels from the top-left
  float xOffset = 0;   // left edge from the pen position
  float yOffset = 0;   // top edge above the baseline
  float xAdvance = 0;
};

class FontAtlas : public Ref {
 public:
  static constexpr int kPageSize = 512;

  // Null (logged) when the file is missing or no font FreeType can read.
  static FontAtlas* create(const std::string& fontPath, float size, int outline);
  ~FontAtlas() override;

  // The glyph of a code point, rasterised now when it is new.
  const GlyphInfo& glyph(char32_t codePoint);
  // Uploads the pages that received glyphs since the last call.
  void commit();
  Texture2D* getPage(int index) const;
  int getPageCount() const { return int(_pages.size()); }
  float getLineHeight() const { return _lineHeight; }
  float getAscender() const { return _ascender; }
  float kerning(char32_t left, char32_t right) const;
  const std::string& getPath() const { return _path; }
  float getSize() const { return _size; }
  int getOutline() const { return _outline; }

  // Glyphs rasterised by every atlas of the process (benchmarks and tests).
  static uint64_t rasterisedGlyphCount();

 private:
  FontAtlas() = default;
  bool init(const std::string& path, float size, int outline);
  bool place(int w, int h, int& page, int& x, int& y);
  struct Face;
  struct Page;
  std::unique_ptr<Face> _face;
  std::vector<std::unique_ptr<Page>> _pages;
  std::unordered_map<char32_t, GlyphInfo> _glyphs;
  std::string _path;
  float _size = 0, _lineHeight = 0, _ascender = 0;
  int _outline = 0;
  int _rowX = 0, _rowY = 0, _rowHeight = 0;
};

class FontAtlasCache {
 public:
  // The atlas of a font file at a size (points = pixels here) and outline
  // width; null (logged once per call) when the file is no font.
  static FontAtlas* getFontAtlas(const std::string& fontFile, float size, int outline = 0);
  // Drops the cache's references (labels keep theirs).
  static void purge();

  // The file a font name stands for: the name itself when it names a font
  // file the file utilities find, otherwise the system font.
  static std::string resolveFont(const std::string& fontName);
  // The system font: a CJK-capable TrueType collection from the system's
  // packages unless set (tests and games may set their own).
  static void setSystemFontPath(const std::string& path);
  static const std::string& getSystemFontPath();
};

}  // namespace engine
