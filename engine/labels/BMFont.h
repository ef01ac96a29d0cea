// Bitmap fonts in the text ".fnt" format the common bitmap-font writers
// produce: "info", "common", "page", "char" and "kerning" lines of key=value
// pairs. Only page 0 is drawn (one texture per label, as the format's
// single-page fonts have).
//
// parseBMFont checks every value it keeps (character ids up to U+10FFFF,
// rectangles inside the declared page size, at most 65536 characters and
// kerning pairs), so a hostile file gives a refusal, never a wild read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/Ref.h"
#include "engine/math/Rect.h"

namespace engine {

struct BMFontChar {
  Rect rect;  // in the page, pixels from the top-left
  float xOffset = 0, yOffset = 0, xAdvance = 0;
  int page = 0;
};

struct BMFontData {
  float lineHeight = 0, base = 0;
  int pageWidth = 0, pageHeight = 0;
  std::string pageFile;  // page 0, as written in the file
  std::unordered_map<char32_t, BMFontChar> chars;
  std::map<std::pair<char32_t, char32_t>, float> kerning;
};

// False with `error` set when the text is no usable bitmap font.
bool parseBMFont(std::string_view text, BMFontData& out, std::string& error);

// Parsed fonts by file, shared by labels. Frame-loop thread only.
class BMFontConfiguration : public Ref {
 public:
  // Null (one log line naming the file) when missing or broken.
  static BMFontConfiguration* create(const std::string& fntFile);
  // The page file's path (beside the .fnt).
  const std::string& getPagePath() const { return _pagePath; }
  const BMFontData& data() const { return _data; }
  static void purgeCache();

 private:
  BMFontData _data;
  std::string _pagePath;
};

}  // namespace engine
