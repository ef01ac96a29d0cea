// A neutral value tree for sproto messages, for native users of the codec
// (the network client, the `rpgcore sproto` tools, tests): structs are named
// members, arrays are item lists, and both map forms are plain arrays of
// their entry structs in wire order.
//
// Memory: a Value owns its members and items. Threads: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/net/sproto/Codec.h"

namespace sproto {

enum class ValueKind : uint8_t { Nil, Integer, Boolean, Real, Bytes, Struct, Array };

struct ValueMember;  // a struct's member: its name and value (below)

struct Value {
  ValueKind kind = ValueKind::Nil;
  bool boolean = false;
  bool binary = false;  // Bytes: decoded from a binary field (raw bytes, not text)
  int64_t integer = 0;
  double real = 0;                   // doubles and decimals
  std::string bytes;                 // strings and binaries
  std::vector<ValueMember> members;  // Struct
  std::vector<Value> items;          // Array

  static Value makeInteger(int64_t v);
  static Value makeBoolean(bool v);
  static Value makeReal(double v);
  static Value makeBytes(std::string v, bool binary = false);
  static Value makeStruct();
  static Value makeArray();

  // Struct: the member named name, or null.
  const Value* get(std::string_view name) const;
  // Struct: sets (replaces or appends) a member; returns it.
  Value& set(std::string_view name, Value v);

  bool operator==(const Value& other) const;
};

struct ValueMember {
  std::string name;
  Value value;
};

// Appends the encoding of v (a Struct) as a message of type index `type`.
// Members the type does not name are ignored; Nil members count as absent.
bool encodeValue(const Schema& schema, int type, const Value& v, std::string* out,
                 std::string* error);

// Decodes one message of type index `type` into *out (a Struct).
DecodeResult decodeValue(const Schema& schema, int type, std::string_view data, Value* out);

// The value as JSON: binaries, and strings that are not UTF-8, as
// {"hex": "..."}; non-finite reals as null. indent < 0 gives one line.
std::string toJson(const Value& v, int indent = -1);

}  // namespace sproto
