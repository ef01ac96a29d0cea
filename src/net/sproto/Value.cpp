// The value tree: a StructSource and a Sink over Value, and its JSON form.
#include "src/net/sproto/Value.h"

#include <charconv>
#include <cmath>

namespace sproto {
namespace {

// Feeds the encoder from a Value: for each schema field it is asked for, it looks up the member of
// that name and pushes its content into the Writer. Nested structs get a TreeSource of their own.
class TreeSource : public StructSource {
 public:
  explicit TreeSource(const Value& v) : v_(v) {}

  bool field(const Field& f, Writer& w) override {
    const Value* m = find(f.name);
    // A missing member and a Nil member are treated alike, as an absent field.
    if (!m || m->kind == ValueKind::Nil) return false;
    if (f.array) {
      if (m->kind != ValueKind::Array) return w.fail("expected an array");
      w.beginArray();
      for (const Value& item : m->items) {
        // Stops at the first element that cannot be written and leaves the array unclosed. True
        // here reports that the member was present, not that it was written.
        if (!element(item, w)) return true;
      }
      w.endArray();
      return true;
    }
    // An Array value in a field that takes a single value is refused inside element().
    element(*m, w);
    return true;
  }

 private:
  // Members are usually in tag order, so the search starts after the last hit.
  const Value* find(std::string_view name) {
    const auto& ms = v_.members;
    for (size_t n = 0; n < ms.size(); ++n) {
      // With three members and a last hit at 1, next_ is 2 and the order is 2, 0, 1. The modulo
      // also handles next_ equal to the size, and an empty struct never enters the loop.
      const size_t i = (next_ + n) % ms.size();
      if (ms[i].name == name) {
        next_ = i + 1;
        return &ms[i].value;
      }
    }
    return nullptr;
  }

  // Chooses the Writer call from the value's own kind; the schema field is not consulted here.
  static bool element(const Value& v, Writer& w) {
    switch (v.kind) {
      case ValueKind::Integer:
        return w.integer(v.integer);
      case ValueKind::Boolean:
        return w.boolean(v.boolean);
      case ValueKind::Real:
        return w.real(v.real);
      case ValueKind::Bytes:
        return w.bytes(v.bytes);
      case ValueKind::Struct: {
        // The nested source lives on the stack for the length of the call and keeps its own search
        // position, so the outer one is undisturbed.
        TreeSource nested(v);
        return w.structure(nested);
      }
      case ValueKind::Nil:
        return w.fail("nil element");
      case ValueKind::Array:
        return w.fail("an array where a single value belongs");
    }
    return false;
  }

  // Only a reference, so the tree must outlive the source.
  const Value& v_;
  size_t next_ = 0;
};

// Builds a Value tree from decoder events. The stack holds the open containers, innermost last,
// and slot() adds each new value to the top one.
class TreeSink : public Sink {
 public:
  // The root must already be a Struct, because slot() files anything that is not in an array under
  // members.
  explicit TreeSink(Value* root) { stack_.push_back(root); }

  bool integer(const Field& f, int64_t v) override {
    *slot(f) = Value::makeInteger(v);
    return true;
  }
  bool real(const Field& f, double v) override {
    *slot(f) = Value::makeReal(v);
    return true;
  }
  bool boolean(const Field& f, bool v) override {
    *slot(f) = Value::makeBoolean(v);
    return true;
  }
  bool bytes(const Field& f, std::string_view v) override {
    *slot(f) = Value::makeBytes(std::string(v), f.binary);
    return true;
  }
  bool beginStruct(const Field& f) override {
    Value* s = slot(f);
    *s = Value::makeStruct();
    // The pointer stays valid while the struct is open: slot() appends only to the top container,
    // so the parent's vector cannot grow and move its elements until this one is popped.
    stack_.push_back(s);
    return true;
  }
  bool endStruct(const Field&) override {
    stack_.pop_back();
    return true;
  }
  bool beginArray(const Field& f, size_t count) override {
    // The slot has to become an Array before it is pushed, since slot() decides by the kind of the
    // top container.
    Value* a = slot(f);
    *a = Value::makeArray();
    a->items.reserve(count);
    stack_.push_back(a);
    return true;
  }
  bool endArray(const Field&) override {
    stack_.pop_back();
    return true;
  }

 private:
  // Where the next value goes: a new element of the open array, or a new
  // member of the open struct (fields arrive once each, in tag order).
  Value* slot(const Field& f) {
    Value* top = stack_.back();
    // Array elements have no name, so the field matters only for struct members.
    if (top->kind == ValueKind::Array) return &top->items.emplace_back();
    top->members.push_back(ValueMember{f.name, Value()});
    return &top->members.back().value;
  }

  std::vector<Value*> stack_;
};

// Strict check: refuses stray continuation bytes, cut-off sequences, overlong forms, surrogates
// and code points above 0x10FFFF. For C3 A9, the lead gives 3 and the next byte makes it 0xE9.
bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence needs the lead plus n more bytes, so this must come before s[i + k] is read.
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the number of continuation bytes. C0 AF decodes to 0x2F, below the 0x80
    // that a two-byte form must reach, and is refused as overlong.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

void jsonString(std::string_view s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Taken as unsigned so that bytes from 0x80 up do not turn negative, pass the c < 0x20 test
    // and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Two digits per byte, high half first: bytes 0A FF give 0aff.
void jsonHex(std::string_view s, std::string& out) {
  static const char kHex[] = "0123456789abcdef";
  out += "{\"hex\": \"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  out += "\"}";
}

void newline(std::string& out, int indent, int level) {
  // A negative indent means single-line output. With indent 2 and level 3 the new line starts with
  // 6 spaces, and indent 0 still breaks the line.
  if (indent < 0) return;
  out.push_back('\n');
  out.append(static_cast<size_t>(indent * level), ' ');
}

void json(const Value& v, std::string& out, int indent, int level) {
  switch (v.kind) {
    case ValueKind::Nil:
      out += "null";
      return;
    case ValueKind::Integer:
      out += std::to_string(v.integer);
      return;
    case ValueKind::Boolean:
      out += v.boolean ? "true" : "false";
      return;
    case ValueKind::Real: {
      // JSON has no notation for infinity or NaN.
      if (!std::isfinite(v.real)) {
        out += "null";
        return;
      }
      char buf[32];
      // Gives the shortest text that reads back as the same double, which fits well within 32
      // characters.
      const auto r = std::to_chars(buf, buf + sizeof buf, v.real);
      const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
      out += text;
      // Keeps whole reals distinct from integers: 3 is written as 3.0, while 1e+30 already shows
      // its kind.
      if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
      return;
    }
    case ValueKind::Bytes:
      if (v.binary || !validUtf8(v.bytes)) {
        jsonHex(v.bytes, out);
      } else {
        jsonString(v.bytes, out);
      }
      return;
    case ValueKind::Struct: {
      // Returns early so that an indented empty struct does not get a line break between its
      // braces.
      if (v.members.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [name, m] : v.members) {
        if (!first) out.push_back(',');
        // The space separates members on a single line; in indented output the line break does
        // that.
        if (!first && indent < 0) out.push_back(' ');
        first = false;
        newline(out, indent, level + 1);
        jsonString(name, out);
        out += ": ";
        json(m, out, indent, level + 1);
      }
      newline(out, indent, level);
      out.push_back('}');
      return;
    }
    case ValueKind::Array: {
      if (v.items.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.items) {
        if (!first) out.push_back(',');
        if (!first && indent < 0) out.push_back(' ');
        first = false;
        newline(out, indent, level + 1);
        json(item, out, indent, level + 1);
      }
      newline(out, indent, level);
      out.push_back(']');
      return;
    }
  }
}

}  // namespace

Value Value::makeInteger(int64_t v) {
  Value r;
  r.kind = ValueKind::Integer;
  r.integer = v;
  return r;
}

Value Value::makeBoolean(bool v) {
  Value r;
  r.kind = ValueKind::Boolean;
  r.boolean = v;
  return r;
}

Value Value::makeReal(double v) {
  Value r;
  r.kind = ValueKind::Real;
  r.real = v;
  return r;
}

Value Value::makeBytes(std::string v, bool binary) {
  Value r;
  r.kind = ValueKind::Bytes;
  r.bytes = std::move(v);
  r.binary = binary;
  return r;
}

Value Value::makeStruct() {
  Value r;
  r.kind = ValueKind::Struct;
  return r;
}

Value Value::makeArray() {
  Value r;
  r.kind = ValueKind::Array;
  return r;
}

// Returns the first match. A member that is present but Nil gives a pointer to the Nil value, not
// null.
const Value* Value::get(std::string_view name) const {
  for (const auto& [n, v] : members) {
    if (n == name) return &v;
  }
  return nullptr;
}

// A replaced member keeps its position. The returned reference holds only until members next
// grows, as that may move the elements.
Value& Value::set(std::string_view name, Value v) {
  for (auto& [n, m] : members) {
    if (n == name) return m = std::move(v);
  }
  members.push_back(ValueMember{std::string(name), std::move(v)});
  return members.back().value;
}

bool Value::operator==(const Value& o) const {
  // Kinds must match exactly, so integer 1 and real 1.0 are unequal.
  if (kind != o.kind) return false;
  switch (kind) {
    case ValueKind::Nil:
      return true;
    case ValueKind::Integer:
      return integer == o.integer;
    case ValueKind::Boolean:
      return boolean == o.boolean;
    case ValueKind::Real:
      // NaN counts as equal to NaN, so a tree holding one still equals its copy.
      return real == o.real || (std::isnan(real) && std::isnan(o.real));
    case ValueKind::Bytes:
      // The binary flag is left out: the same bytes are equal whether text or raw.
      return bytes == o.bytes;
    case ValueKind::Struct: {
      // Member order does not matter; Nil members count as absent.
      size_t present = 0;
      for (const auto& [n, m] : members) {
        if (m.kind == ValueKind::Nil) continue;
        ++present;
        const Value* other = o.get(n);
        if (!other || !(*other == m)) return false;
      }
      // The loop above looks only for this side's members in o. Comparing the counts catches
      // extras on the other side: {a} against {a, b} gives 1 and 2.
      size_t otherPresent = 0;
      for (const auto& [n, m] : o.members) otherPresent += m.kind != ValueKind::Nil;
      return present == otherPresent;
    }
    case ValueKind::Array:
      return items == o.items;
  }
  return false;
}

bool encodeValue(const Schema& schema, int type, const Value& v, std::string* out,
                 std::string* error) {
  // Checked here because TreeSource looks only at members and would treat any other kind as a
  // struct with no fields.
  if (v.kind != ValueKind::Struct) {
    if (error) *error = "expected a struct";
    return false;
  }
  TreeSource source(v);
  return encode(schema, type, source, out, error);
}

DecodeResult decodeValue(const Schema& schema, int type, std::string_view data, Value* out) {
  *out = Value::makeStruct();
  // The sink writes straight into *out, which was just reset to an empty struct, so earlier
  // content is gone and a failed decode can leave the part read so far.
  TreeSink sink(out);
  return decode(schema, type, data, sink);
}

std::string toJson(const Value& v, int indent) {
  std::string out;
  json(v, out, indent, 0);
  return out;
}

}  // namespace sproto
