// A loaded sproto schema: the struct types and RPC protocols of a binary
// schema bundle, checked once when loaded and trusted afterwards by the
// encoder, the decoder and every binding.
//
// A bundle is one message of the fixed meta-schema (group { type: *type,
// protocol: *protocol }). Loading refuses everything the codec could not
// later trust: truncated or overlapping chunks (all lengths compared in 64
// bits), unknown meta tags, kinds and subtypes, type indexes outside the
// type table, field tags out of order or repeated, repeated names, map keys
// that name no plain built-in field, protocols without name or tag.
//
// Memory: a Schema owns its tables and is immutable once loaded; share it
// through std::shared_ptr<const Schema>. Threads: any thread may read a
// loaded schema concurrently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sproto {

// Tags, type indexes, decimal digits and protocol tags are inline record
// values on the wire, so they lie in 0..32766.
constexpr int kMaxTag = 32766;
// Struct nesting deeper than this is refused by the encoder and the decoder
// (peers stop at the same depth).
constexpr int kMaxDepth = 64;

enum class Kind : uint8_t { Integer, Boolean, String, Double, Struct };

struct Field {
  std::string name;
  int tag = 0;
  Kind kind = Kind::Integer;
  bool array = false;
  bool binary = false;  // String: the host value is raw bytes, not text
  int decimals = -1;    // Integer: fixed-point digits p (values scaled by 10^p), -1 when plain
  double scale = 1;     // 10^decimals
  int type = -1;        // Struct: index of the (element) type in Schema::types()
  // Arrays of structs read as dictionaries: `*T(k)` keys each element by its
  // field k; `*T()` (map) maps the key field to the element's other field.
  int keyTag = -1;
  bool map = false;
  int keyIndex = -1;    // index of the key field in the element type's fields
  int valueIndex = -1;  // map: index of the value field

  bool isDecimal() const { return decimals >= 0; }
  bool isKeyed() const { return keyTag >= 0; }
};

struct Type {
  std::string name;           // full name: "Outer.Inner", "proto.request"
  std::vector<Field> fields;  // ascending tags

  // The field named name, or null.
  const Field* findField(std::string_view name) const;
  // The field with this tag, or null.
  const Field* fieldByTag(int tag) const;
};

struct Protocol {
  std::string name;
  int tag = 0;
  int request = -1;      // type index, -1 when the request has no body
  int response = -1;     // type index, -1 when the reply has no body
  bool confirm = false;  // "response nil": a reply without a body is expected

  // True when a reply is expected (a response type or confirm).
  bool hasResponse() const { return response >= 0 || confirm; }
};

class Schema {
 public:
  // Loads a binary bundle; null with *error set (a reason) when it is refused.
  static std::shared_ptr<const Schema> load(std::span<const uint8_t> bundle, std::string* error);
  static std::shared_ptr<const Schema> load(std::string_view bundle, std::string* error);

  const std::vector<Type>& types() const { return types_; }
  const Type& type(int index) const { return types_[static_cast<size_t>(index)]; }
  // Index of the type with this full name, or -1.
  int findType(std::string_view name) const;

  // Protocols in ascending tag order.
  const std::vector<Protocol>& protocols() const { return protocols_; }
  const Protocol* protocolByTag(int tag) const;
  const Protocol* protocolByName(std::string_view name) const;

  // The schema in the text schema language: nested and inline protocol types
  // are written back in place, so the text compiles to the same bundle.
  std::string dump() const;

 private:
  std::vector<Type> types_;
  std::vector<int> byName_;  // type indexes sorted by name
  std::vector<Protocol> protocols_;
};

}  // namespace sproto
