// Zero-packing of whole byte strings (messages, or an RPC header and body).
//
// The input is padded with zeros to 8-byte words. A word becomes a bitmap
// byte (bit i set when byte i is non-zero) followed by its non-zero bytes; a
// word with no zero byte opens a raw run ("ff", count - 1, the words as they
// are) that goes on while words have at most two zero bytes, up to 256 words.
// unpack reverses it; its output is a multiple of 8 bytes (up to 7 trailing
// zeros, which decoding ignores).
//
// Memory: both return new strings. Threads: reentrant.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sproto {

// The packed form of data (empty input packs to nothing).
std::string pack(std::string_view data);

// The unpacked form; false with *error when the input ends inside a word or a
// run. *out is replaced.
bool unpack(std::string_view packed, std::string* out, std::string* error);

}  // namespace sproto
