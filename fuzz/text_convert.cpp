// Fuzzes every text conversion and normaliser: UTF-8 <-> extended GBK, the
// GBK and UTF-8 normalisers with every flag combination, the dictionary,
// HasChineseChar, the UTF-16 conversions and UTF8String. Each runs on an
// exact-size heap copy so any read or write past the input is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/text/Encoding.h"
#include "src/text/UTF8String.h"
#include "tests/unit/text/ReferenceConvert.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned flags = data[0] & 0x0F;
  const std::string in(reinterpret_cast<const char*>(data) + 1, size - 1);

  // Conversions both ways; the documented size bounds hold.
  const std::string gbk = text::Utf8ToGbk(in);
  check(gbk.size() <= in.size());
  const std::string utf8 = text::GbkToUtf8(in);
  check(utf8.size() <= in.size() + in.size() / 2);
  check(gbk == textref::asResult(in, textref::utf8ToGbk(in)));
  check(utf8 == textref::asResult(in, textref::gbkToUtf8(in)));
  text::GbkToUtf8(gbk);
  // The low-level forms into exact-size buffers of the documented capacity.
  if (!in.empty()) {
    size_t n = 0;
    const size_t cap = text::gbkToUtf8Capacity(in.size());
    char* out = static_cast<char*>(std::malloc(cap));
    check(text::gbk_to_utf8(in.data(), in.size(), out, cap, &n) == 0 && n < cap && out[n] == 0);
    check(std::string(out, n) == textref::gbkToUtf8(in));  // fast paths = the plain walk
    std::free(out);
    out = static_cast<char*>(std::malloc(in.size() + 1));
    check(text::utf8_to_gbk(in.data(), in.size(), out, in.size() + 1, &n) == 0 && n <= in.size());
    check(std::string(out, n) == textref::utf8ToGbk(in));
    std::free(out);
  }

  // Dictionary items taken from the input (refused ones change nothing).
  if (data[0] & 0x10) {
    for (size_t i = 0; i + 4 <= in.size() && i < 64; i += 4) {
      uint32_t item;
      std::memcpy(&item, in.data() + i, 4);
      text::addTrad2SimplItem(item);
    }
  }
  if (data[0] == 0x20) text::str_normalize_init();  // rare: it rebuilds 640 KiB

  // The normalisers, length-bounded over an exact-size copy.
  std::vector<char> buf(in.begin(), in.end());
  size_t n = 0;
  text::str_normalize_gbk(buf.data(), buf.size(), flags, &n);
  check(n <= in.size());
  buf.assign(in.begin(), in.end());
  check(text::simpl_to_trad(buf.data(), buf.size()) <= in.size());
  buf.assign(in.begin(), in.end());
  check(text::str_normalize_utf8(buf.data(), buf.size(), flags) <= in.size());

  // The zero-terminated forms.
  std::string z = in;
  text::Trad2Simpl(z.data(), flags);
  z = in;
  text::Simpl2Trad(z.data());
  z = in;
  text::str_normalize_utf8(z.data(), flags);

  text::HasChineseChar(in, 0);
  text::HasChineseChar(gbk, 0);

  // UTF-16 both ways.
  uint16_t* units = nullptr;
  size_t bytes = 0;
  check(text::Utf82Unicode(in.c_str(), &units, &bytes) == 0);
  char* back = nullptr;
  check(text::Unicode2Utf8(units, bytes, &back) == 0);
  std::free(units);
  std::free(back);
  std::vector<uint16_t> raw(in.size() / 2);
  if (!raw.empty()) std::memcpy(raw.data(), in.data(), raw.size() * 2);
  check(text::Unicode2Utf8(raw.data(), raw.size() * 2, &back) == 0);
  std::free(back);

  // UTF8String: the list and the text stay consistent through changes.
  text::UTF8String s(in);
  const size_t len = s.length();
  const std::string sub = s.getSubString(-int(data[0] & 7), 1 + (data[0] >> 4));
  s.getCharAt(data[0]);
  s.insertString(in.substr(0, in.size() / 2), data[0] >> 2);
  s.deleteCharactersInRange(data[0] & 3, data[0] >> 5);
  s.appendString(sub);
  s.hasChineseChar(0);
  // After a change the text is exactly its characters.
  s.appendString("x");
  std::string joined;
  for (const std::string& c : s.getCharTuple()) joined += c;
  check(joined == s.getString() && s.length() >= 1);
  (void)len;
  return 0;
}
