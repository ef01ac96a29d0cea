// The text .fnt parser and the parsed-font cache.
#include "engine/labels/BMFont.h"

#include <cstdlib>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"

namespace engine {

namespace {

constexpr size_t kMaxEntries = 65536;
constexpr int kMaxPageSide = 8192;

// Both views point into the line being parsed, so pairs must not outlive the text.
struct Pair {
  std::string_view key, value;
};

// One line's tag and key=value pairs; values may be quoted.
std::string_view splitLine(std::string_view line, std::vector<Pair>& pairs) {
  pairs.clear();
  size_t i = 0;
  auto skip = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  skip();
  size_t start = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
  std::string_view tag = line.substr(start, i - start);
  while (i < line.size()) {
    skip();
    size_t k = i;
    while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
    std::string_view key = line.substr(k, i - k);
    if (i >= line.size() || line[i] != '=') {
      // Nothing is left but trailing blanks; a bare word without '=' is skipped instead and
      // scanning goes on.
      if (key.empty()) break;
      continue;
    }
    ++i;
    std::string_view value;
    // Quotes let a value hold spaces: face="Open Sans" size=32 gives Open Sans and 32. A missing
    // closing quote takes the rest of the line.
    if (i < line.size() && line[i] == '"') {
      size_t v = ++i;
      while (i < line.size() && line[i] != '"') ++i;
      value = line.substr(v, i - v);
      if (i < line.size()) ++i;
    } else {
      size_t v = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      value = line.substr(v, i - v);
    }
    pairs.push_back({key, value});
  }
  return tag;
}

// strtol needs a terminated string, so the view is copied; the end check refuses trailing text
// such as 12px. `out` is meaningful only when this returns true.
bool number(std::string_view v, long& out) {
  if (v.empty() || v.size() > 12) return false;
  std::string s(v);
  char* end = nullptr;
  out = std::strtol(s.c_str(), &end, 10);
  return end && *end == 0;
}

// The first pair whose key matches and whose value parses wins, so an unreadable value counts as
// absent. `found` lets a caller tell a real 0 from the fallback.
long get(const std::vector<Pair>& pairs, std::string_view key, long fallback,
         bool* found = nullptr) {
  for (const Pair& p : pairs) {
    long v;
    if (p.key == key && number(p.value, v)) {
      if (found) *found = true;
      return v;
    }
  }
  if (found) *found = false;
  return fallback;
}

std::map<std::string, BMFontConfiguration*> g_fonts;  // retained

}  // namespace

// Works line by line in one pass and ignores tags it does not know. A false return can leave `out`
// partly filled, so the caller must drop it.
bool parseBMFont(std::string_view text, BMFontData& out, std::string& error) {
  out = BMFontData();
  std::vector<Pair> pairs;
  bool haveCommon = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // A last line without a newline still gets parsed; pos then passes the end and the loop stops.
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view tag = splitLine(text.substr(pos, nl - pos), pairs);
    pos = nl + 1;
    if (tag == "common") {
      if (haveCommon) continue;  // the first one holds: the characters were checked against it
      out.lineHeight = float(get(pairs, "lineHeight", 0));
      out.base = float(get(pairs, "base", 0));
      long w = get(pairs, "scaleW", 0), h = get(pairs, "scaleH", 0);
      if (out.lineHeight <= 0 || out.lineHeight > 4096 || w <= 0 || h <= 0 || w > kMaxPageSide ||
          h > kMaxPageSide) {
        error = "bad common line";
        return false;
      }
      out.pageWidth = int(w);
      out.pageHeight = int(h);
      haveCommon = true;
    } else if (tag == "page") {
      // A page line without an id reads as -1 and is passed over with the other pages.
      if (get(pairs, "id", -1) != 0) continue;
      for (const Pair& p : pairs)
        if (p.key == "file") out.pageFile = std::string(p.value);
    } else if (tag == "char") {
      if (!haveCommon) {
        error = "char before common";
        return false;
      }
      bool hasId = false;
      long id = get(pairs, "id", 0, &hasId);
      long x = get(pairs, "x", 0), y = get(pairs, "y", 0);
      long w = get(pairs, "width", 0), h = get(pairs, "height", 0);
      long page = get(pairs, "page", 0);
      // Bounds use the declared page: on a 256-wide page, x=250 with width 10 reaches 260 and is
      // skipped. A missing page key reads as 0, and a zero-size rectangle is accepted, which lets
      // a space carry just an advance.
      if (!hasId || id < 0 || id > 0x10FFFF || x < 0 || y < 0 || w < 0 || h < 0 ||
          x + w > out.pageWidth || y + h > out.pageHeight || page != 0) {
        continue;  // a character that does not fit its page is left out
      }
      if (out.chars.size() >= kMaxEntries) {
        error = "too many characters";
        return false;
      }
      BMFontChar c;
      c.rect = Rect(float(x), float(y), float(w), float(h));
      long xo = get(pairs, "xoffset", 0), yo = get(pairs, "yoffset", 0),
           xa = get(pairs, "xadvance", 0);
      if (xo < -4096 || xo > 4096 || yo < -4096 || yo > 4096 || xa < -4096 || xa > 4096) continue;
      c.xOffset = float(xo);
      c.yOffset = float(yo);
      c.xAdvance = float(xa);
      // A repeated id replaces the earlier character.
      out.chars[char32_t(id)] = c;
    } else if (tag == "kerning") {
      long a = get(pairs, "first", -1), b = get(pairs, "second", -1),
           amount = get(pairs, "amount", 0);
      if (a < 0 || b < 0 || a > 0x10FFFF || b > 0x10FFFF || amount < -4096 || amount > 4096)
        continue;
      if (out.kerning.size() >= kMaxEntries) {
        error = "too many kerning pairs";
        return false;
      }
      out.kerning[{char32_t(a), char32_t(b)}] = float(amount);
    }
  }
  if (!haveCommon) {
    error = "no common line";
    return false;
  }
  if (out.pageFile.empty()) {
    error = "no page 0";
    return false;
  }
  return true;
}

// The cache is keyed by resolved path, so two names for one file share a parse. The returned
// pointer is borrowed from the cache: retain it to outlive purgeCache. Failures are not cached, so
// a later call reads the file again.
BMFontConfiguration* BMFontConfiguration::create(const std::string& fntFile) {
  FileUtils* files = FileUtils::getInstance();
  std::string path = files->fullPathForFilename(fntFile);
  if (path.empty()) path = fntFile;
  auto it = g_fonts.find(path);
  if (it != g_fonts.end()) return it->second;
  std::string text = files->isFileExist(path) ? files->getStringFromFile(path) : std::string();
  if (text.empty()) {
    logError("ERROR: BMFont: cannot read %s", fntFile.c_str());
    return nullptr;
  }
  auto* font = new BMFontConfiguration();
  std::string error;
  if (!parseBMFont(text, font->_data, error)) {
    logError("ERROR: BMFont: %s: %s", fntFile.c_str(), error.c_str());
    font->release();
    return nullptr;
  }
  size_t slash = path.find_last_of('/');
  // fonts/a.fnt naming a.png gives fonts/a.png; a path without a slash leaves the page name bare.
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  font->_pagePath = folder + font->_data.pageFile;
  g_fonts.emplace(path, font);  // the cache keeps the creation reference
  return font;
}

void BMFontConfiguration::purgeCache() {
  // The map is emptied before any release runs, so it never holds a pointer whose reference is
  // already given up.
  auto fonts = std::move(g_fonts);
  g_fonts.clear();
  for (auto& [k, f] : fonts) f->release();
}

}  // namespace engine
