// Property lists (Apple's XML plist) as used by sprite sheets: dict, array,
// string, integer, real, true/false, date and data (kept as text).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct PlistValue {
  enum class Type { None, String, Integer, Real, Bool, Dict, Array };
  Type type = Type::None;
  std::string text;   // String (also the text of Integer/Real)
  double number = 0;  // Integer, Real, Bool
  std::map<std::string, PlistValue> dict;
  std::vector<PlistValue> array;

  bool isNone() const { return type == Type::None; }
  // Member of a dict; a None value when missing (or not a dict).
  const PlistValue& operator[](const std::string& key) const;
  bool has(const std::string& key) const { return type == Type::Dict && dict.count(key) != 0; }
  // Conversions that accept what sheet writers put in practice (numbers as
  // strings, booleans as integers); fallback when impossible.
  double asNumber(double fallback = 0) const;
  int asInt(int fallback = 0) const { return int(asNumber(fallback)); }
  bool asBool(bool fallback = false) const;
  const std::string& asString() const { return text; }
};

// Parses the XML text; false (and a log line naming `source`) when it is not
// a property list. Depth and size are bounded, so hostile files cannot
// exhaust the stack.
bool parsePropertyList(const std::string& xml, PlistValue& out, const std::string& source);

// "{1,2}" -> two numbers; "{{1,2},{3,4}}" -> four. False when malformed.
bool parsePlistNumbers(const std::string& text, float* out, int count);

}  // namespace engine
