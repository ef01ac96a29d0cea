// Text encodings: UTF-8, UTF-16 and the game's extended GBK, traditional and
// simplified Chinese in GBK, ASCII case and full-width folding.
//
// Extended GBK is GBK plus escapes for what GBK cannot hold, told by the first
// byte of each unit:
//   0x00-0x7E  1 byte   ASCII
//   0x7F       3 bytes  UTF-8 0xE2 b1 b2 (U+2000-U+2FFF without a GBK code)
//   0x80       3 bytes  UTF-8 0xE3 b1 b2 (U+3000-U+3FFF without a GBK code)
//   0x81-0xFE  2 bytes  GBK double-byte character
//   0xFF       4 bytes  UTF-8 0xF0 b1 b2 b3 (any four-byte character)
// Tables indexed by a double-byte code use code - 0x8000.
//
// Everything is table driven. The tables (896 KiB of static storage, 256 KiB
// of it the UTF-8 of every one- and two-byte GBK unit, which speeds up
// GbkToUtf8) are built on first use by every operation that needs them (the
// low-level ones too) and live to the end of the process. Memory: the std::string operations return
// new strings; the normalisers work in place and allocate nothing. Threads: script thread only; the
// tables and the dictionary are not locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace text {

// Normalisation flags, combinable.
enum NormalizeFlag : unsigned {
  kNormalizeLower = 1,      // ASCII upper to lower case
  kNormalizeUpper = 2,      // ASCII lower to upper case (ignored with kNormalizeLower)
  kNormalizeHalfWidth = 4,  // full-width space and ASCII forms to ASCII
  kNormalizeTradSimpl = 8,  // traditional to simplified
};

// Builds every table afresh (dictionary entries included: they are dropped).
void str_normalize_init();

// Converts len bytes of UTF-8 at src to extended GBK into out, which holds
// capacity bytes; writes a zero byte after the output and its length (without
// the zero) to *outLen. Characters without a GBK code or escape are dropped.
// Returns 0, or -1 (nothing written) for a null src, len 0, a null out or
// outLen, or capacity below len + 1 (the output is never longer than the input).
int utf8_to_gbk(const char* src, size_t len, char* out, size_t capacity, size_t* outLen);

// Converts len bytes of extended GBK at src to UTF-8, as utf8_to_gbk. GBK pairs
// without a UTF-16 unit are dropped; a lead byte or escape cut off by the end
// is dropped. capacity must be at least gbkToUtf8Capacity(len), else -1.
int gbk_to_utf8(const char* src, size_t len, char* out, size_t capacity, size_t* outLen);
size_t gbkToUtf8Capacity(size_t len);

// UTF-8 to extended GBK. The result is cut at its first zero byte; when the
// conversion writes nothing at all (every character dropped), the input is
// returned unchanged. A text too big for memory gives "" and a log line.
std::string Utf8ToGbk(std::string_view utf8);

// Extended GBK to UTF-8, with the same cut and fallback as Utf8ToGbk.
std::string GbkToUtf8(std::string_view gbk);

// Normalises zero-terminated extended GBK in place by flags (NormalizeFlag).
// Returns, with kNormalizeTradSimpl, the byte offset of the first double-byte
// character that after conversion lies outside the GB2312 area and did not
// come from a dictionary entry; else, or when there is none, -1. Reads and
// writes stay within the text even when it ends inside a unit.
long str_normalize_gbk(char* text, unsigned flags);
// The same over len bytes (zero bytes are ASCII here); the text shrinks to
// the returned *newLen, and text[*newLen] is not written.
long str_normalize_gbk(char* text, size_t len, unsigned flags, size_t* newLen);

// Initialises if needed, then str_normalize_gbk. The game passes
// kNormalizeTradSimpl unless a script asks for another mode.
long Trad2Simpl(char* text, unsigned flags);
// The same on a whole string (embedded zero bytes included), shrunk in place.
long Trad2Simpl(std::string& text, unsigned flags = kNormalizeTradSimpl);

// Simplified to traditional in place through the dictionary (the table is the
// identity until AddTrad2SimplDict). Returns text.
char* simpl_to_trad(char* text);
size_t simpl_to_trad(char* text, size_t len);  // returns the new length
char* Simpl2Trad(char* text);                  // initialises if needed
void Simpl2Trad(std::string& text);

// Normalises zero-terminated UTF-8 in place by flags; kNormalizeTradSimpl uses
// the built-in pair list (dictionary entries do not reach it). Returns text.
char* str_normalize_utf8(char* text, unsigned flags);
size_t str_normalize_utf8(char* text, size_t len, unsigned flags);  // new length
void str_normalize_utf8(std::string& text, unsigned flags);

// Dictionary item: traditional GBK code in the high 16 bits, simplified GBK
// code in the low 16 bits. Sets both GBK tables for the item (the last item
// with a given simplified code decides the simplified-to-traditional entry).
// Returns false, changing nothing, unless both halves are GBK double-byte
// codes (lead 0x81-0xFE, trail 0x40-0xFE): escapes must stay escapes.
bool addTrad2SimplItem(uint32_t item);
// Initialises if needed and adds every item in order. Returns 1 (items that
// addTrad2SimplItem refuses are skipped, with one log line). The script wrapper fetches the
// list's items and reports a fetch failure itself (result 0 there).
int AddTrad2SimplDict(std::span<const uint32_t> items);

// The GBK conversion tables, indexed by code - 0x8000 (32768 entries).
// Traditional to simplified: bits 0-7 lead, 8-15 trail, bit 16 dictionary mark.
// Simplified to traditional: bits 0-7 lead, 8-15 trail. Initialises if needed.
const uint32_t* getTrad2SimplDict();
const uint16_t* getSimpl2TradDict();

// Single look-ups in the built-in mapping (initialising if needed); 0 = none.
uint16_t gbkToUtf16(uint16_t code);
uint16_t utf16ToGbk(uint16_t unit);

// True when the extended GBK bytes hold a Chinese character: a double-byte
// code in 0x8140-0xA0FE or 0xAA40-0xFEA0, or an escape carrying a CJK
// ideograph (U+3400-U+3FFF, planes 2 and 3). Other escapes (the euro sign,
// emoji) are not Chinese. A high byte in the last position is ignored. flag
// does not change the answer.
bool HasChineseChar(std::string_view gbk, int flag = 0);

// UTF-16 units (byteLen / 2 of them) to zero-terminated UTF-8, each unit by
// itself (surrogate halves are not paired). *out is malloc'ed; free() it.
int Unicode2Utf8(const uint16_t* units, size_t byteLen, char** out);

// Zero-terminated UTF-8 to little-endian UTF-16 with a zero unit at the end;
// *byteLen counts it. One-, two- and three-byte forms only (continuation bytes
// unchecked); other bytes are skipped; a cut-off sequence ends the decoding.
// *out is malloc'ed; free() it.
int Utf82Unicode(const char* text, uint16_t** out, size_t* byteLen);

}  // namespace text
