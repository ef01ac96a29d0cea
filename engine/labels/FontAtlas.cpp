// FreeType faces, glyph atlases and their cache.
#include "engine/labels/FontAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/textures/Texture2D.h"

namespace engine {

namespace {

FT_Library g_library = nullptr;
uint64_t g_rasterised = 0;
std::string g_systemFont = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
std::map<std::string, FontAtlas*> g_atlases;  // retained

// Started on first use and kept; a failed start leaves null, so the next call tries again.
FT_Library library() {
  if (!g_library && FT_Init_FreeType(&g_library) != 0) {
    logError("ERROR: FreeType: cannot start");
    g_library = nullptr;
  }
  return g_library;
}

// Glyph bitmaps larger than this are no text (a hostile size): refused.
constexpr int kMaxGlyphSide = 256;
constexpr float kMaxFontSize = 200;

}  // namespace

// The destructor body runs before the members go, so the stroker and face are closed while `data`,
// which the face reads, still exists.
struct FontAtlas::Face {
  std::vector<unsigned char> data;  // FreeType reads the face from here
  FT_Face face = nullptr;
  FT_Stroker stroker = nullptr;
  ~Face() {
    if (stroker) FT_Stroker_Done(stroker);
    if (face) FT_Done_Face(face);
  }
};

struct FontAtlas::Page {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kPageSize) * kPageSize, 0);
  Texture2D* texture = nullptr;               // owned reference
  // Top 512 with bottom 0 means clean: taking min and max against them yields exactly the first
  // glyph's rows.
  int dirtyTop = kPageSize, dirtyBottom = 0;  // rows touched since the last upload
  ~Page() {
    if (texture) texture->release();
  }
};

FontAtlas* FontAtlas::create(const std::string& path, float size, int outline) {
  auto* a = new FontAtlas();
  if (!a->init(path, size, outline)) {
    a->release();
    return nullptr;
  }
  a->autorelease();
  return a;
}

FontAtlas::~FontAtlas() = default;

uint64_t FontAtlas::rasterisedGlyphCount() { return g_rasterised; }

bool FontAtlas::init(const std::string& path, float size, int outline) {
  // Written as !(size > 0) so that NaN is refused too.
  if (!(size > 0) || size > kMaxFontSize || outline < 0 || outline > 32) {
    logError("ERROR: Font: %s at size %g outline %d refused", path.c_str(), double(size), outline);
    return false;
  }
  FT_Library lib = library();
  if (!lib) return false;
  _face = std::make_unique<Face>();
  FileUtils* files = FileUtils::getInstance();
  if (files->isFileExist(path)) _face->data = files->getDataFromFile(path);
  if (_face->data.empty()) {
    logError("ERROR: Font: cannot read %s", path.c_str());
    return false;
  }
  if (FT_New_Memory_Face(lib, _face->data.data(), FT_Long(_face->data.size()), 0, &_face->face) !=
      0) {
    _face->face = nullptr;
    logError("ERROR: Font: %s is no font", path.c_str());
    return false;
  }
  FT_Select_Charmap(_face->face, FT_ENCODING_UNICODE);
  // FreeType gets whole pixels, so 12.5 rasterises at 13 while getSize still returns 12.5.
  if (FT_Set_Pixel_Sizes(_face->face, 0, FT_UInt(std::lround(size))) != 0) {
    logError("ERROR: Font: %s has no size %g", path.c_str(), double(size));
    return false;
  }
  if (outline > 0) {
    FT_Stroker_New(lib, &_face->stroker);
    // The radius is in 1/64 pixel: outline 2 passes 128.
    FT_Stroker_Set(_face->stroker, outline * 64, FT_STROKER_LINECAP_ROUND,
                   FT_STROKER_LINEJOIN_ROUND, 0);
  }
  const FT_Size_Metrics& m = _face->face->size->metrics;
  // FreeType metrics are 26.6 fixed point; 1792 / 64 gives a 28-pixel line.
  _lineHeight = float(m.height) / 64.0f;
  _ascender = float(m.ascender) / 64.0f;
  if (_lineHeight <= 0) _lineHeight = size;
  _path = path;
  _size = size;
  _outline = outline;
  return true;
}

// Fills a row left to right, then starts a row below the tallest glyph, then a new page; earlier
// pages are not revisited. One pixel stays free between neighbours. With _rowX at 400, a glyph 120
// wide would reach 520, so it goes to x 0 and y moves down by the row height plus 1.
bool FontAtlas::place(int w, int h, int& page, int& x, int& y) {
  if (w > kPageSize || h > kPageSize) return false;
  if (_pages.empty()) _pages.push_back(std::make_unique<Page>());
  if (_rowX + w > kPageSize) {  // next row
    _rowY += _rowHeight + 1;
    _rowX = 0;
    _rowHeight = 0;
  }
  if (_rowY + h > kPageSize) {  // next page
    _pages.push_back(std::make_unique<Page>());
    _rowX = _rowY = _rowHeight = 0;
  }
  page = int(_pages.size()) - 1;
  x = _rowX;
  y = _rowY;
  _rowX += w + 1;
  _rowHeight = std::max(_rowHeight, h);
  return true;
}

const GlyphInfo& FontAtlas::glyph(char32_t cp) {
  auto it = _glyphs.find(cp);
  if (it != _glyphs.end()) return it->second;
  // The entry is inserted before rasterising, so a glyph that fails at a step below is remembered
  // as invalid and not tried again. References into an unordered_map survive later inserts, so the
  // returned one stays good while the atlas lives.
  GlyphInfo& info = _glyphs[cp];
  FT_Face face = _face->face;
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(cp));
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return info;
  info.xAdvance = float(face->glyph->advance.x) / 64.0f;
  FT_Glyph g = nullptr;
  if (FT_Get_Glyph(face->glyph, &g) != 0) return info;
  // Takes the outer border and replaces g, freeing the old glyph, so an outlined atlas holds the
  // thickened shape.
  if (_face->stroker && g->format == FT_GLYPH_FORMAT_OUTLINE)
    FT_Glyph_StrokeBorder(&g, _face->stroker, 0, 1);
  // On success g becomes the bitmap glyph and the old one is destroyed; on failure g is unchanged
  // and must be freed here.
  if (FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0) {
    FT_Done_Glyph(g);
    return info;
  }
  ++g_rasterised;
  auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
  const FT_Bitmap& bm = bg->bitmap;
  int w = int(bm.width), h = int(bm.rows);
  if (w > kMaxGlyphSide || h > kMaxGlyphSide) {
    FT_Done_Glyph(g);
    return info;
  }
  info.xOffset = float(bg->left);
  info.yOffset = float(bg->top);
  // A space has an empty bitmap: it keeps its advance but takes no room on a page and stays
  // invalid.
  if (w > 0 && h > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
    int page, x, y;
    if (place(w, h, page, x, y)) {
      Page& p = *_pages[size_t(page)];
      // Rows are copied one by one because the bitmap's pitch need not equal its width or the
      // page's 512.
      for (int row = 0; row < h; ++row)
        std::memcpy(&p.pixels[size_t(y + row) * kPageSize + size_t(x)],
                    bm.buffer + ptrdiff_t(row) * bm.pitch, size_t(w));
      p.dirtyTop = std::min(p.dirtyTop, y);
      p.dirtyBottom = std::max(p.dirtyBottom, y + h);
      info.page = page;
      info.rect = Rect(float(x), float(y), float(w), float(h));
      info.valid = true;
    }
  }
  FT_Done_Glyph(g);
  return info;
}

// Call this after glyph() and before getPage(), since a page's texture is created here. A texture
// whose name is 0 gets the whole page again from the pixels kept in memory; otherwise just the
// dirty rows go up, full width, so top 25 and bottom 49 send 24 rows.
void FontAtlas::commit() {
  for (auto& p : _pages) {
    if (!p->texture || p->texture->getName() == 0) {  // new, or its context went
      if (!p->texture) p->texture = new Texture2D();
      if (!p->texture->initWithAlpha(p->pixels.data(), kPageSize, kPageSize)) {
        logError("ERROR: Font: atlas page of %s not uploaded", _path.c_str());
      }
      p->dirtyTop = kPageSize;
      p->dirtyBottom = 0;
    } else if (p->dirtyBottom > p->dirtyTop) {
      p->texture->updateAlphaRegion(0, p->dirtyTop, kPageSize, p->dirtyBottom - p->dirtyTop,
                                    &p->pixels[size_t(p->dirtyTop) * kPageSize]);
      p->dirtyTop = kPageSize;
      p->dirtyBottom = 0;
    }
  }
}

Texture2D* FontAtlas::getPage(int index) const {
  if (index < 0 || index >= int(_pages.size())) return nullptr;
  return _pages[size_t(index)]->texture;
}

float FontAtlas::kerning(char32_t left, char32_t right) const {
  FT_Face face = _face->face;
  if (!FT_HAS_KERNING(face)) return 0;
  FT_Vector k{};
  FT_Get_Kerning(face, FT_Get_Char_Index(face, FT_ULong(left)),
                 FT_Get_Char_Index(face, FT_ULong(right)), FT_KERNING_DEFAULT, &k);
  return float(k.x) / 64.0f;
}

FontAtlas* FontAtlasCache::getFontAtlas(const std::string& fontFile, float size, int outline) {
  std::string path = FileUtils::getInstance()->fullPathForFilename(fontFile);
  if (path.empty()) path = fontFile;
  char key[64];
  // Size 24 with outline 2 adds #24.00#2; sizes that agree to two decimals share one atlas.
  std::snprintf(key, sizeof key, "#%.2f#%d", double(size), outline);
  std::string k = path + key;
  auto it = g_atlases.find(k);
  if (it != g_atlases.end()) return it->second;
  FontAtlas* a = FontAtlas::create(path, size, outline);
  if (!a) return nullptr;
  // create() returned an autoreleased object, so without this the cached pointer would dangle.
  a->retain();
  g_atlases.emplace(k, a);
  return a;
}

void FontAtlasCache::purge() {
  auto atlases = std::move(g_atlases);
  g_atlases.clear();
  for (auto& [k, a] : atlases) a->release();
}

std::string FontAtlasCache::resolveFont(const std::string& name) {
  if (!name.empty()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    auto ends = [&](const char* ext) {
      size_t n = std::strlen(ext);
      // The strict > refuses a name that is nothing but an extension. Lower case serves this test
      // alone; the lookup uses the name as given.
      return lower.size() > n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if ((ends(".ttf") || ends(".ttc") || ends(".otf")) &&
        FileUtils::getInstance()->isFileExist(name))
      return name;
  }
  return g_systemFont;
}

void FontAtlasCache::setSystemFontPath(const std::string& path) { g_systemFont = path; }

const std::string& FontAtlasCache::getSystemFontPath() { return g_systemFont; }

}  // namespace engine
