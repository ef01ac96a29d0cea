// Test helpers: a small JSON reader (for the vector file), hex, and the
// conversion of JSON values into value trees as the vector file writes them
// (binaries as {"hex": "..."}, maps as lists of entry structs).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Value.h"

namespace sprototest {

// Turns JSON fixture text into sproto value trees and compiles schema text for the tests. A
// recursive reader builds a tree of Json nodes, and one parsed copy of the vector file is kept for
// the whole process. Two mutually recursive converters then walk a Json tree alongside a schema
// type, matching object members to fields by name. Malformed JSON and unknown names throw, while
// schema errors are recorded as gtest failures.
struct Json {
  // Tells which of the members below holds the value; the others keep their defaults. Int is
  // separate from Real so that 64-bit integers stay exact and never pass through a double.
  enum class Kind { Null, Bool, Int, Real, String, Array, Object } kind = Kind::Null;
  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string s;
  std::vector<Json> items;
  // A vector and not a map, so members keep their document order.
  std::vector<std::pair<std::string, Json>> members;

  // Linear search in which the first of duplicate keys wins. A missing key throws, and so does any
  // lookup on a node that is not an object, since its member list is empty.
  const Json& operator[](const std::string& key) const {
    for (const auto& [k, v] : members) {
      if (k == key) return v;
    }
    throw std::runtime_error("no key " + key);
  }
  bool has(const std::string& key) const {
    for (const auto& m : members) {
      if (m.first == key) return true;
    }
    return false;
  }
};

// Recursive-descent reader with a single cursor, p_. Each parsing method starts at the cursor and
// leaves it just past what it consumed.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : t_(text) {}
  Json parse() {
    Json v = value();
    ws();
    if (p_ != t_.size()) throw std::runtime_error("trailing JSON");
    return v;
  }

 private:
  void ws() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t'))
      ++p_;
  }
  // Checks the end of the text for its callers, so truncated input ends in an exception and not in
  // a read past the end.
  char next() {
    if (p_ >= t_.size()) throw std::runtime_error("JSON ends early");
    return t_[p_++];
  }
  // The caller has only peeked at the first letter, so the word is matched from its beginning.
  void word(const char* w) {
    for (const char* c = w; *c; ++c) {
      if (next() != *c) throw std::runtime_error("bad JSON word");
    }
  }
  // Appends one code point as one to four bytes. For example 0xE9 takes the second branch: 0xC0 |
  // 3 gives C3 and 0x80 | 0x29 gives A9.
  void utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  std::string string() {
    if (next() != '"') throw std::runtime_error("expected a JSON string");
    std::string out;
    for (;;) {
      char c = next();
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      c = next();
      switch (c) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          uint32_t cp = static_cast<uint32_t>(std::stoul(t_.substr(p_, 4), nullptr, 16));
          p_ += 4;
          if (cp >= 0xD800 && cp < 0xDC00 && t_.compare(p_, 2, "\\u") == 0) {
            const uint32_t lo =
                static_cast<uint32_t>(std::stoul(t_.substr(p_ + 2, 4), nullptr, 16));
            p_ += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          utf8(cp, out);
          break;
        }
        default:
          // Covers the escaped quote, backslash and slash, which stand for themselves.
          out.push_back(c);
      }
    }
  }
  Json value() {
    ws();
    Json v;
    // At the end of the text the '\0' matches no branch, so control reaches the number scan, which
    // finds nothing and throws.
    const char c = p_ < t_.size() ? t_[p_] : '\0';
    if (c == '{') {
      ++p_;
      v.kind = Json::Kind::Object;
      ws();
      // The cursor may equal the size here; a const string then yields '\0', and the loop's next()
      // reports the early end.
      if (t_[p_] == '}') {
        ++p_;
        return v;
      }
      for (;;) {
        ws();
        std::string k = string();
        ws();
        if (next() != ':') throw std::runtime_error("expected ':'");
        v.members.emplace_back(std::move(k), value());
        ws();
        const char d = next();
        if (d == '}') return v;
        if (d != ',') throw std::runtime_error("expected ','");
      }
    }
    if (c == '[') {
      ++p_;
      v.kind = Json::Kind::Array;
      ws();
      if (t_[p_] == ']') {
        ++p_;
        return v;
      }
      for (;;) {
        // After a comma another value is required, so "[1,]" throws when value() meets the
        // bracket.
        v.items.push_back(value());
        ws();
        const char d = next();
        if (d == ']') return v;
        if (d != ',') throw std::runtime_error("expected ','");
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.s = string();
      return v;
    }
    if (c == 't') {
      word("true");
      v.kind = Json::Kind::Bool;
      v.b = true;
      return v;
    }
    if (c == 'f') {
      word("false");
      v.kind = Json::Kind::Bool;
      return v;
    }
    if (c == 'n') {
      word("null");
      return v;
    }
    const size_t start = p_;
    while (p_ < t_.size() && std::string("+-0123456789.eE").find(t_[p_]) != std::string::npos) ++p_;
    const std::string num = t_.substr(start, p_ - start);
    if (num.empty()) throw std::runtime_error("bad JSON value");
    // The spelling decides the kind: "12" is Int, while "1.0" and "1e3" are Real even though they
    // are whole numbers.
    if (num.find_first_of(".eE") == std::string::npos) {
      v.kind = Json::Kind::Int;
      v.i = std::stoll(num);
    } else {
      v.kind = Json::Kind::Real;
      v.d = std::strtod(num.c_str(), nullptr);
    }
    return v;
  }

  // Only a reference, so the text must outlive the reader; parseJson creates and uses it within
  // one expression.
  const std::string& t_;
  size_t p_ = 0;
};

inline Json parseJson(const std::string& text) { return JsonReader(text).parse(); }

// Binary mode keeps the bytes unchanged on every platform. A file that cannot be opened gives an
// empty string, which parseJson then rejects by throwing.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixturePath(const std::string& name) {
  return std::string(RPGCORE_SOURCE_DIR) + "/tests/fixtures/sproto/" + name;
}

inline const Json& vectors() {
  // Parsed on first use and kept until the process ends, so references into it stay valid across
  // tests.
  static const Json v = parseJson(readFile(fixturePath("vectors.json")));
  return v;
}

// The schema compiled from text and loaded (the test fails when either fails).
inline std::shared_ptr<const sproto::Schema> schemaOf(const std::string& text) {
  const sproto::CompileResult c = sproto::compile(text);
  // A non-fatal check: loading is still attempted after a failed compile, and the returned pointer
  // may be null.
  EXPECT_TRUE(c.ok) << c.error;
  std::string error;
  auto s = sproto::Schema::load(c.bundle, &error);
  EXPECT_TRUE(s) << error;
  return s;
}

// Two digits per byte, so "0aff" gives 0A FF. A leftover odd digit is ignored.
inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string toHex(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : s) {
    // Where char is signed, bytes from 0x80 up would be negative and index outside the table
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// A JSON value as the tree for a field (or a whole struct when f is null).
inline sproto::Value toValue(const sproto::Schema& schema, int type, const Json& j);

// Converts a single element. It never looks at f.array, because the caller unpacks arrays and
// passes items one by one.
inline sproto::Value elementValue(const sproto::Schema& schema, const sproto::Field& f,
                                  const Json& j) {
  using sproto::Kind;
  using sproto::Value;
  switch (f.kind) {
    case Kind::Integer:
      // A decimal field may be written as a whole number, such as 3, which the reader stored in i
      // and not in d.
      if (f.isDecimal()) return Value::makeReal(j.kind == Json::Kind::Int ? double(j.i) : j.d);
      return Value::makeInteger(j.i);
    case Kind::Boolean:
      return Value::makeBoolean(j.b);
    case Kind::Double:
      return Value::makeReal(j.kind == Json::Kind::Int ? double(j.i) : j.d);
    case Kind::String:
      // An object here is the {"hex": "00ff"} form and becomes the two bytes 00 FF; a plain string
      // supplies its bytes directly.
      if (j.kind == Json::Kind::Object) return Value::makeBytes(fromHex(j["hex"].s), f.binary);
      return Value::makeBytes(j.s, f.binary);
    case Kind::Struct:
      return toValue(schema, f.type, j);
  }
  return Value();
}

// Driven by the JSON members: schema fields the JSON omits stay unset, and a name unknown to the
// type throws.
inline sproto::Value toValue(const sproto::Schema& schema, int type, const Json& j) {
  sproto::Value v = sproto::Value::makeStruct();
  const sproto::Type& t = schema.type(type);
  for (const auto& [name, m] : j.members) {
    const sproto::Field* f = t.findField(name);
    if (!f) throw std::runtime_error("no field " + name + " in " + t.name);
    if (f->array) {
      // An empty JSON list still sets an empty array, which differs from leaving the field out.
      sproto::Value a = sproto::Value::makeArray();
      for (const Json& item : m.items) a.items.push_back(elementValue(schema, *f, item));
      v.set(name, std::move(a));
    } else {
      v.set(name, elementValue(schema, *f, m));
    }
  }
  return v;
}

}  // namespace sprototest
