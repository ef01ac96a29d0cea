// UTF-8 to code points for text layout. Bytes that are not UTF-8 (a GBK
// string passed by mistake, a cut sequence) become U+FFFD one byte at a time,
// so layout never stops on bad text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

std::u32string utf8ToCodePoints(std::string_view text);
std::string codePointsToUtf8(const std::u32string& text);

}  // namespace engine
