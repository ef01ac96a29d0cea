// UTF8String: character cutting and the character-indexed operations.
#include "src/text/UTF8String.h"

#include <algorithm>

#include "src/text/Encoding.h"

namespace text {

namespace {

// Cuts UTF-8 text into characters and serves character-indexed reads and edits from the resulting
// list of byte offsets. Both kinds of operation call fill() first, which cuts the text on demand,
// then turn indexes into byte ranges through offsetOf(). Edits splice the valid bytes into a new
// string and pass it to rebuild(), which replaces the text and its list together. The GBK methods
// bypass the list and convert the stored bytes directly.
inline bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

size_t UTF8String::processString(std::string_view s, std::vector<size_t>* starts) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    size_t tail;
    if (b < 0x80)
      tail = 0;
    else if ((b & 0xE0) == 0xC0)
      tail = 1;
    else if ((b & 0xF0) == 0xE0)
      tail = 2;
    else if ((b & 0xF0) == 0xF0)
      tail = 3;
    else
      break;                   // continuation byte in lead position
    // The last byte needed is at i + tail, so it must lie below n before the loop reads it. A
    // three-byte lead at offset 4 of a 6-byte text needs byte 6 and ends the cut.
    if (i + tail >= n) break;  // cut off by the end
    bool ok = true;
    for (size_t k = 1; k <= tail; ++k) ok = ok && isCont(p[i + k]);
    if (!ok) break;
    if (starts) starts->push_back(i);
    i += 1 + tail;
  }
  return i;
}

UTF8String::UTF8String(std::string_view text) : text_(text) {}

UTF8String* UTF8String::create(std::string_view text) {
  auto* s = new UTF8String(text);
  s->autorelease();
  return s;
}

void UTF8String::fill() {
  // A filled list must not be cut again, because processString() appends to it.
  if (text_.empty() || !starts_.empty()) return;
  validEnd_ = processString(text_, &starts_);
}

size_t UTF8String::offsetOf(size_t index) const {
  // Index size() gives the end of the last character, so offsetOf(i + 1) - offsetOf(i) is a length
  // for the last character too.
  return index < starts_.size() ? starts_[index] : validEnd_;
}

void UTF8String::rebuild(std::string text) {
  text_ = std::move(text);
  // Both resets come before fill(): it returns early on a filled list, and leaves validEnd_
  // untouched when the new text is empty.
  starts_.clear();
  validEnd_ = 0;
  fill();
}

size_t UTF8String::length() {
  fill();
  return starts_.size();
}

std::string UTF8String::getCharAt(uint32_t index) {
  fill();
  if (starts_.empty()) return std::string();
  const size_t i = std::min<size_t>(index, starts_.size() - 1);
  return text_.substr(offsetOf(i), offsetOf(i + 1) - offsetOf(i));
}

std::vector<std::string> UTF8String::getCharTuple() {
  fill();
  std::vector<std::string> out;
  out.reserve(starts_.size());
  for (size_t i = 0; i < starts_.size(); ++i) {
    out.push_back(text_.substr(offsetOf(i), offsetOf(i + 1) - offsetOf(i)));
  }
  return out;
}

std::string UTF8String::getSubString(long start, long end) {
  fill();
  const long n = long(starts_.size());
  if (n == 0) return std::string();
  if (start < 0) start += n;
  if (end < 0) end += n;
  start = std::clamp(start, 0L, n);
  // The lower bound is the clamped start, so a reversed range gives "". With 5 characters, (-3,
  // -1) becomes [2, 4), and (-9, 2) becomes [0, 2).
  end = std::clamp(end, start, n);
  return text_.substr(offsetOf(size_t(start)), offsetOf(size_t(end)) - offsetOf(size_t(start)));
}

void UTF8String::insertString(std::string_view s, uint32_t position) {
  fill();
  const size_t valid = processString(s, nullptr);
  if (valid == 0) return;
  const size_t at = offsetOf(std::min<size_t>(position, starts_.size()));
  std::string next;
  next.reserve(validEnd_ + valid);
  // The result is complete before rebuild() replaces text_, so s may be a view into this object's
  // own text.
  next.append(text_, 0, at).append(s.substr(0, valid)).append(text_, at, validEnd_ - at);
  rebuild(std::move(next));
}

// insertString() clamps this position to the character count, which selects the valid end.
void UTF8String::appendString(std::string_view s) { insertString(s, UINT32_MAX); }

void UTF8String::deleteCharactersInRange(uint32_t start, uint32_t count) {
  fill();
  const size_t n = starts_.size();
  if (n == 0 || start >= n) return;
  // Limiting count before the addition avoids overflow: start 2 with count UINT32_MAX in 5
  // characters gives last = 5.
  const size_t last = start + std::min<size_t>(count, n - start);
  std::string next;
  next.reserve(validEnd_);
  next.append(text_, 0, offsetOf(start)).append(text_, offsetOf(last), validEnd_ - offsetOf(last));
  rebuild(std::move(next));
}

std::string UTF8String::toGBK() const { return Utf8ToGbk(text_); }

// Tests the converted text itself. toGBK() hands back the UTF-8 unchanged
// when every character was dropped (Thai, Hangul), and those UTF-8 bytes read
// as GBK would count as Chinese.
bool UTF8String::hasChineseChar(uint8_t flag) const {
  if (text_.empty()) return false;
  std::string gbk(text_.size() + 1, '\0');
  size_t n = 0;
  if (utf8_to_gbk(text_.data(), text_.size(), gbk.data(), gbk.size(), &n) != 0) return false;
  gbk.resize(n);
  return HasChineseChar(gbk, flag);
}

}  // namespace text
