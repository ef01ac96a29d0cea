// Decoded values as a small tree with Python-like text, so codec tests read
// like the script values they stand for: [7, b'A'], {1: None}, (1, 2).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/net/PacketCodec.h"

namespace nettest {

// The kind decides which field holds the value: i for Int, u for UInt, d for Real, bytes for
// Bytes, items for List and Tuple, entries for Dict. The other fields keep their defaults. A child
// pointer can be null while a sequence is still being filled.
struct Node {
  enum class Kind { None, Int, UInt, Real, Bytes, List, Tuple, Dict } kind = Kind::None;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string bytes;
  std::vector<std::shared_ptr<Node>> items;
  std::vector<std::pair<std::shared_ptr<Node>, std::shared_ptr<Node>>> entries;
};
using NodePtr = std::shared_ptr<Node>;

// Walks the tree recursively and turns a null pointer into "<fail>", so a test can compare a
// failed decode as text like any other result. A null child shows up the same way inside its
// parent's text.
inline std::string repr(const NodePtr& n) {
  if (!n) return "<fail>";
  switch (n->kind) {
    case Node::Kind::None:
      return "None";
    case Node::Kind::Int:
      return std::to_string(n->i);
    case Node::Kind::UInt:
      return std::to_string(n->u);
    // %g keeps six significant digits and drops trailing zeros: 1.5 prints as 1.5, but 4.0 prints
    // as 4, the same text as the integer 4.
    case Node::Kind::Real: {
      char t[64];
      std::snprintf(t, sizeof t, "%g", n->d);
      return t;
    }
    case Node::Kind::Bytes: {
      std::string s = "b'";
      for (unsigned char c : n->bytes) {
        // Quotes and backslashes are escaped along with unprintable bytes, so the text stays
        // unambiguous: bytes 41 00 give b'A\x00'. The loop variable is unsigned so that a byte
        // such as 0x80 formats as \x80 and is not sign-extended.
        if (c >= 32 && c < 127 && c != '\'' && c != '\\') {
          s += static_cast<char>(c);
        } else {
          char t[8];
          std::snprintf(t, sizeof t, "\\x%02x", c);
          s += t;
        }
      }
      return s + "'";
    }
    case Node::Kind::List:
    case Node::Kind::Tuple: {
      const bool list = n->kind == Node::Kind::List;
      std::string s = list ? "[" : "(";
      for (size_t k = 0; k < n->items.size(); ++k) s += (k ? ", " : "") + repr(n->items[k]);
      // Python writes a one-element tuple as (1,), which keeps it apart from a value in
      // parentheses.
      if (!list && n->items.size() == 1) s += ",";
      return s + (list ? "]" : ")");
    }
    case Node::Kind::Dict: {
      std::string s = "{";
      for (size_t k = 0; k < n->entries.size(); ++k)
        s += (k ? ", " : "") + repr(n->entries[k].first) + ": " + repr(n->entries[k].second);
      return s + "}";
    }
  }
  return "?";
}

// The codec's Builder over Node.
struct TreeBuilder {
  using Value = NodePtr;
  static NodePtr make(Node::Kind k) {
    auto n = std::make_shared<Node>();
    n->kind = k;
    return n;
  }
  Value none() { return make(Node::Kind::None); }
  Value integer(int64_t v) {
    auto n = make(Node::Kind::Int);
    n->i = v;
    return n;
  }
  Value unsignedInteger(uint64_t v) {
    auto n = make(Node::Kind::UInt);
    n->u = v;
    return n;
  }
  Value real(double v) {
    auto n = make(Node::Kind::Real);
    n->d = v;
    return n;
  }
  Value bytes(const uint8_t* p, size_t len) {
    auto n = make(Node::Kind::Bytes);
    // With a length of 0 the pointer is not touched, so it may be null, as PopBuff leaves it for
    // an empty string.
    if (len) n->bytes.assign(reinterpret_cast<const char*>(p), len);
    return n;
  }
  Value list(size_t len) {
    auto n = make(Node::Kind::List);
    // Makes len null slots at once; setItem then fills them by index, so the length has to be
    // known before the first element arrives.
    n->items.resize(len);
    return n;
  }
  Value tuple(size_t len) {
    auto n = make(Node::Kind::Tuple);
    n->items.resize(len);
    return n;
  }
  Value dict() { return make(Node::Kind::Dict); }
  // The index is not checked: it must be below the length given to list() or tuple().
  void setItem(Value& seq, size_t i, Value item) { seq->items[i] = std::move(item); }
  bool setEntry(Value& d, Value key, Value item) {
    if (key->kind == Node::Kind::List || key->kind == Node::Kind::Dict) return false;  // unhashable
    // Keys are equal when their texts are, so an Int 1 and a UInt 1 are the same key. A repeated
    // key replaces the value but keeps its first position, which fixes the order repr prints.
    for (auto& e : d->entries)
      if (repr(e.first) == repr(key)) {
        e.second = std::move(item);
        return true;
      }
    d->entries.emplace_back(std::move(key), std::move(item));
    return true;
  }
  void drop(Value& v) { v.reset(); }
  bool isNull(const Value& v) { return !v; }
};

// Formats as a tree too: ints, reals, "s" strings, lists and tuples.
struct Fmt {
  enum class Kind { Int, Real, Str, List, Tuple, None } kind;
  // For an Int format this is the width in bytes, as in I(4). I(-1) at the head of a list instead
  // announces a counted list of records.
  int64_t i = 0;
  double d = 0;
  std::vector<Fmt> items;
};
// These helpers fill Fmt by position (kind, i, d, items), so reordering its fields would break
// them.
inline Fmt I(int64_t v) { return Fmt{Fmt::Kind::Int, v, 0, {}}; }
inline Fmt R(double v) { return Fmt{Fmt::Kind::Real, 0, v, {}}; }
inline Fmt S() { return Fmt{Fmt::Kind::Str, 0, 0, {}}; }
inline Fmt L(std::vector<Fmt> v) { return Fmt{Fmt::Kind::List, 0, 0, std::move(v)}; }
inline Fmt T(std::vector<Fmt> v) { return Fmt{Fmt::Kind::Tuple, 0, 0, std::move(v)}; }
inline Fmt None() { return Fmt{Fmt::Kind::None, 0, 0, {}}; }

// Lets the decoder walk a Fmt tree through borrowed pointers. The tree must outlive the decode and
// stay unchanged, because at() returns the address of an element inside a vector.
struct FmtAccess {
  using Node = const Fmt*;
  rpgcore::FormatKind kind(Node f) {
    switch (f->kind) {
      case Fmt::Kind::Int:
        return rpgcore::FormatKind::Integer;
      case Fmt::Kind::Real:
        return rpgcore::FormatKind::Real;
      case Fmt::Kind::Str:
        return rpgcore::FormatKind::String;
      case Fmt::Kind::List:
        return rpgcore::FormatKind::List;
      case Fmt::Kind::Tuple:
        return rpgcore::FormatKind::Tuple;
      // Fmt::Kind::None lands here, giving the tests a format node that the decoder has to refuse.
      default:
        return rpgcore::FormatKind::Other;
    }
  }
  int64_t integer(Node f) { return f->i; }
  double real(Node f) { return f->d; }
  size_t size(Node f) { return f->items.size(); }
  Node at(Node f, size_t i) { return &f->items[i]; }
};

}  // namespace nettest
