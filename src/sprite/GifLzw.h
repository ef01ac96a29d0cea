// The variable-length-code LZW of GIF image data, decoding into an index buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rpgcore {

// Slack the caller leaves after the input and the output: the decoder loads
// and stores in 8-byte words. Input slack must be zero bytes.
constexpr size_t kGifLzwInputSlack = 8;
constexpr size_t kGifLzwOutputSlack = 8;

// Decodes `in` (the concatenated data sub-blocks of one image, followed by
// kGifLzwInputSlack zero bytes) with minimum code size `minCodeSize` into
// `out`, producing at most `outSize` indexes (`out` holds outSize +
// kGifLzwOutputSlack bytes). Returns how many indexes were produced: decoding
// stops at the end code, at a code above the next free code, when the input
// ends, or when outSize indexes exist. A full string table (4096 entries)
// does not stop decoding: codes go on at 12 bits against the full table until
// a clear code, as encoders that defer the clear code expect.
// A minimum code size outside 1..11 produces nothing.
size_t GifLzwDecode(const uint8_t* in, size_t inSize, int minCodeSize, uint8_t* out,
                    size_t outSize);

}  // namespace rpgcore
