// Fuzz target: the text .fnt parser on arbitrary bytes; every character it
// keeps must lie inside the page it declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/labels/BMFont.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::BMFontData font;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (engine::parseBMFont(text, font, error)) {
    for (const auto& [id, c] : font.chars) {
      if (id > 0x10FFFF || c.rect.origin.x < 0 || c.rect.origin.y < 0 ||
          c.rect.getMaxX() > float(font.pageWidth) || c.rect.getMaxY() > float(font.pageHeight))
        std::abort();
    }
    if (font.pageFile.empty() || font.lineHeight <= 0) std::abort();
  }
  return 0;
}
