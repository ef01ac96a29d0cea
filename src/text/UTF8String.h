// UTF8String: a UTF-8 text addressed by characters instead of bytes (script
// class "CUTF8String"; the host bridge also asks it for character counts).
//
// The text is cut into characters on first need: a byte below 0x80 is one
// character; a lead 110xxxxx takes one continuation byte (10xxxxxx), 1110xxxx
// two, 1111xxxx three. The first byte that is none of these, or a lead
// without all its continuation bytes, ends the list; the bytes from there on
// stay in the text until the next change, which rebuilds the text from the
// list and so drops them. Malformed UTF-8 is not reported otherwise.
//
// Memory: an engine reference-counted object; owns its text and the
// character boundaries (one offset each).
// Threads: script thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Ref.h"

namespace text {

class UTF8String : public engine::Ref {
 public:
  explicit UTF8String(std::string_view text = {});
  static UTF8String* create(std::string_view text);  // autoreleased

  // Number of characters; 0 for an empty text.
  size_t length();
  // The character at index, or the last one when index is past the end; ""
  // when there is none. (Scripts pass an unsigned index, so -1 is the last.)
  std::string getCharAt(uint32_t index);
  // Every character, in order.
  std::vector<std::string> getCharTuple();
  // Characters [start, end); a negative start or end counts from the end
  // (once), then both are clamped to [0, length] with end >= start.
  std::string getSubString(long start, long end);
  // The whole text (malformed tail included until the next change).
  const std::string& getString() const { return text_; }
  // Inserts s's characters as a block before the character at position, or
  // at the end when position is past it. Nothing happens when s has none.
  void insertString(std::string_view s, uint32_t position);
  // Appends s's characters. Nothing happens when s has none.
  void appendString(std::string_view s);
  // Removes min(count, length - start) characters from start; nothing when
  // start is not below the length.
  void deleteCharactersInRange(uint32_t start, uint32_t count);
  // The text in extended GBK (see Encoding.h).
  std::string toGBK() const;
  // Whether the text in GBK holds a Chinese character; flag is passed along.
  // Unlike toGBK(), a text whose characters GBK all drops is not handed
  // back unchanged first (its UTF-8 bytes would read as Chinese).
  bool hasChineseChar(uint8_t flag) const;

  // Byte length of the valid prefix of s (where the character list stops),
  // and the start offset of each character in it.
  static size_t processString(std::string_view s, std::vector<size_t>* starts);

 private:
  // Cuts the text when it is not empty and the list is still empty.
  void fill();
  // Byte offset where character index starts (the valid end past the last).
  size_t offsetOf(size_t index) const;
  // Replaces the text by the new valid text and cuts it again.
  void rebuild(std::string text);

  std::string text_;
  std::vector<size_t> starts_;  // start offset of each character
  size_t validEnd_ = 0;         // end of the last character in the list
};

}  // namespace text
