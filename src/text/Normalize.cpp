// In-place normalisers of extended GBK and UTF-8 (case, full width,
// traditional/simplified) and the script-supplied GBK dictionary.
//
// Every walk reads at one index and writes at another that never runs ahead
// of it, and is bounded by the text's length: a unit cut off by the end is
// copied as far as it goes, never completed from beyond the text.
#include <cstring>

#include "engine/core/Log.h"
#include "src/text/Encoding.h"
#include "src/text/TextTablesInternal.h"

namespace text {

namespace {

using namespace detail;

const uint8_t* caseTable(unsigned flags) {
  if (flags & kNormalizeLower) return gUpper2Lower;
  if (flags & kNormalizeUpper) return gLower2Upper;
  return gPlain;
}

// How many bytes follow a double-byte pair whose first byte is lead: the
// rest of a three- or four-byte escape.
inline size_t escapeTail(unsigned lead) { return lead == 0xFF ? 2 : lead == 0x80 ? 1 : 0; }

struct GbkWalk {
  const uint8_t* caseTab;
  bool halfWidth;
  // Exactly one of these is used: t2s for the traditional-to-simplified walk
  // (null: pairs are copied unchanged), s2t for simplified to traditional.
  const uint32_t* t2s;
  const uint16_t* s2t;
};

// The extended GBK walk behind str_normalize_gbk and simpl_to_trad. Returns
// the new length; *firstUncovered gets the first-uncovered offset (t2s only).
size_t walkGbk(unsigned char* s, size_t n, const GbkWalk& walk, long* firstUncovered) {
  long result = -1;
  size_t r = 0, w = 0;
  auto copyTail = [&](size_t count) {
    for (size_t k = 0; k < count && r < n; ++k) s[w++] = s[r++];
  };
  while (r < n) {
    const unsigned c = s[r];
    if (c < 0x80 && c != 0x7F) {
      s[w++] = walk.caseTab[c];
      ++r;
      continue;
    }
    if (r + 1 >= n) {  // a lead byte or escape byte pending at the end
      s[w++] = uint8_t(c);
      ++r;
      break;
    }
    const unsigned c2 = s[r + 1];
    if (c == 0x7F) {  // three-byte escape, copied whatever the flags
      copyTail(3);
      continue;
    }
    if (walk.halfWidth && c == 0xA1 && c2 == 0xA1) {  // full-width space
      s[w++] = walk.caseTab[0x20];
      r += 2;
      continue;
    }
    if (walk.halfWidth && c == 0xA3 && c2 >= 0xA1 && c2 <= 0xFE) {  // full-width ASCII
      s[w++] = walk.caseTab[c2 - 0x80];
      r += 2;
      continue;
    }
    unsigned lead = c, trail = c2;
    bool fromDictionary = false;
    if (walk.t2s) {
      const uint32_t e = walk.t2s[((c & 0x7F) << 8) | c2];
      lead = e & 0xFF;
      trail = (e >> 8) & 0xFF;
      fromDictionary = (e & kDictionaryMark) != 0;
    } else if (walk.s2t) {
      const uint16_t e = walk.s2t[((c & 0x7F) << 8) | c2];
      lead = e & 0xFF;
      trail = e >> 8;
    }
    const size_t at = r;
    s[w++] = uint8_t(lead);
    s[w++] = uint8_t(trail);
    r += 2;
    if (const size_t tail = escapeTail(lead)) {
      copyTail(tail);
    } else if (walk.t2s && result == -1 && !fromDictionary && !inGb2312(lead, trail)) {
      result = long(at);
    }
  }
  if (firstUncovered) *firstUncovered = result;
  return w;
}

size_t walkUtf8(unsigned char* s, size_t n, unsigned flags) {
  const uint8_t* caseTab = caseTable(flags);
  const uint16_t* table = (flags & kNormalizeTradSimpl) ? gTrad2SimpUtf16 : gPlainUtf16;
  const bool halfWidth = flags & kNormalizeHalfWidth;
  auto isCont = [](unsigned b) { return (b & 0xC0) == 0x80; };
  size_t r = 0, w = 0;
  while (r < n) {
    const unsigned b = s[r];
    if (b < 0x80) {
      s[w++] = caseTab[b];
      ++r;
    } else if (b >= 0xE0 && b <= 0xEF && r + 2 < n && isCont(s[r + 1]) && isCont(s[r + 2])) {
      unsigned u = ((b & 0x0F) << 12) | ((s[r + 1] & 0x3F) << 6) | (s[r + 2] & 0x3F);
      if (u < 0x800) {  // overlong form: copied, never decoded into ASCII
        s[w++] = s[r++];
        continue;
      }
      if (halfWidth) {
        if (u == 0x3000)
          u = 0x20;
        else if (u >= 0xFF01 && u <= 0xFF5E)
          u = u - 0xFF00 + 0x20;
      }
      r += 3;
      if (u < 0x80) {
        s[w++] = caseTab[u];
      } else {
        const unsigned v = table[u];
        s[w++] = uint8_t(0xE0 | (v >> 12));
        s[w++] = uint8_t(0x80 | ((v >> 6) & 0x3F));
        s[w++] = uint8_t(0x80 | (v & 0x3F));
      }
    } else if (b >= 0xC0 && b <= 0xDF && r + 1 < n && isCont(s[r + 1])) {
      s[w++] = s[r++];
      s[w++] = s[r++];
    } else {
      s[w++] = s[r++];
    }
  }
  return w;
}

// GBK double-byte code space (no escape leads, no ASCII trail).
constexpr bool isDoubleByte(unsigned code) {
  const unsigned lead = code >> 8, trail = code & 0xFF;
  return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE;
}

}  // namespace

long str_normalize_gbk(char* text, size_t len, unsigned flags, size_t* newLen) {
  if (!text) {
    if (newLen) *newLen = 0;
    return -1;
  }
  ensureInit();
  const GbkWalk walk{caseTable(flags), (flags & kNormalizeHalfWidth) != 0,
                     (flags & kNormalizeTradSimpl) ? gTrad2SimpGbk : nullptr, nullptr};
  long result = -1;
  const size_t n = walkGbk(reinterpret_cast<unsigned char*>(text), len, walk, &result);
  if (newLen) *newLen = n;
  return result;
}

long str_normalize_gbk(char* text, unsigned flags) {
  if (!text) return -1;
  size_t n = 0;
  const long result = str_normalize_gbk(text, std::strlen(text), flags, &n);
  text[n] = 0;
  return result;
}

long Trad2Simpl(char* text, unsigned flags) {
  ensureInit();
  return str_normalize_gbk(text, flags);
}

long Trad2Simpl(std::string& text, unsigned flags) {
  ensureInit();
  size_t n = 0;
  const long result = str_normalize_gbk(text.data(), text.size(), flags, &n);
  text.resize(n);
  return result;
}

size_t simpl_to_trad(char* text, size_t len) {
  if (!text) return 0;
  ensureInit();
  const GbkWalk walk{gPlain, false, nullptr, gSimp2TradGbk};
  return walkGbk(reinterpret_cast<unsigned char*>(text), len, walk, nullptr);
}

char* simpl_to_trad(char* text) {
  if (!text) return text;
  text[simpl_to_trad(text, std::strlen(text))] = 0;
  return text;
}

char* Simpl2Trad(char* text) {
  ensureInit();
  return simpl_to_trad(text);
}

void Simpl2Trad(std::string& text) {
  ensureInit();
  text.resize(simpl_to_trad(text.data(), text.size()));
}

size_t str_normalize_utf8(char* text, size_t len, unsigned flags) {
  if (!text) return 0;
  ensureInit();
  return walkUtf8(reinterpret_cast<unsigned char*>(text), len, flags);
}

char* str_normalize_utf8(char* text, unsigned flags) {
  if (!text) return text;
  text[str_normalize_utf8(text, std::strlen(text), flags)] = 0;
  return text;
}

void str_normalize_utf8(std::string& text, unsigned flags) {
  ensureInit();
  text.resize(str_normalize_utf8(text.data(), text.size(), flags));
}

bool addTrad2SimplItem(uint32_t item) {
  ensureInit();
  const unsigned t = item >> 16, s = item & 0xFFFF;
  if (!isDoubleByte(t) || !isDoubleByte(s)) return false;
  gTrad2SimpGbk[t - 0x8000] = (s >> 8) | ((s & 0xFF) << 8) | kDictionaryMark;
  gSimp2TradGbk[s - 0x8000] = uint16_t((t >> 8) | ((t & 0xFF) << 8));
  return true;
}

int AddTrad2SimplDict(std::span<const uint32_t> items) {
  ensureInit();
  size_t skipped = 0;
  uint32_t first = 0;
  for (const uint32_t item : items) {
    if (addTrad2SimplItem(item)) continue;
    if (skipped++ == 0) first = item;
  }
  if (skipped) {
    engine::logError(
        "WARNING: AddTrad2SimplDict skipped %zu item(s) that are not two GBK double-byte codes, "
        "the first 0x%08X",
        skipped, first);
  }
  return 1;
}

const uint32_t* getTrad2SimplDict() {
  ensureInit();
  return gTrad2SimpGbk;
}

const uint16_t* getSimpl2TradDict() {
  ensureInit();
  return gSimp2TradGbk;
}

}  // namespace text
