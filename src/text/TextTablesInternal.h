// The tables shared by the encoding and normalising code (internal to src/text).
#pragma once

#include <cstdint>

namespace text::detail {

extern uint16_t gGbk2Utf16[32768];     // code - 0x8000 -> UTF-16 unit, 0 = none
extern uint16_t gUtf162Gbk[65536];     // unit -> GBK code (lead high), 0 = none
extern uint32_t gTrad2SimpGbk[32768];  // lead | trail << 8 | dictionary mark << 16
extern uint16_t gSimp2TradGbk[32768];  // lead | trail << 8
extern uint16_t gTrad2SimpUtf16[65536];
extern uint16_t gPlainUtf16[65536];
extern uint8_t gUpper2Lower[128];
extern uint8_t gLower2Upper[128];
extern uint8_t gPlain[128];
extern bool gInitialized;

constexpr uint32_t kDictionaryMark = 1u << 16;

// Builds the tables on first use.
void ensureInit();

// Lead 0xA1-0xF7 with a trail above 0xA0.
constexpr bool inGb2312(unsigned lead, unsigned trail) {
  return lead >= 0xA1 && lead <= 0xF7 && trail > 0xA0;
}

}  // namespace text::detail
