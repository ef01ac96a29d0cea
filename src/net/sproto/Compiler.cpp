// The text schema compiler: a recursive-descent parser into flat type and
// protocol declarations (nested types already carry their full names), then
// name resolution, then the bundle written record by record in peers' exact
// layout.
#include "src/net/sproto/Compiler.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "src/net/sproto/Schema.h"
#include "src/net/sproto/Wire.h"

namespace sproto {
namespace {

// Turns schema text into a binary bundle in two stages. Parser collects flat type and protocol
// declarations in source order and leaves references as plain text, because a type may be used
// before it is declared. buildBundle then sorts the types by name, checks them and replaces names
// by sorted positions, so no index may be taken before that sort. The element functions serialize
// through Writer, nesting length-prefixed chunks inside one another. Both stages report failure by
// throwing CompileError with a line, which compile turns into the result.
enum class KeyForm { None, Empty, Name, Digits };

// A field as written in the source: typeref is still an unresolved name, and keyName or digits has
// meaning only when key is Name or Digits.
struct FieldDecl {
  std::string name;
  int tag = 0;
  bool array = false;
  std::string typeref;
  KeyForm key = KeyForm::None;
  std::string keyName;
  int digits = 0;
  int line = 0;
};

struct TypeDecl {
  std::string name;  // full name
  std::vector<FieldDecl> fields;
  int line = 0;
};

struct ProtoDecl {
  std::string name;
  int tag = 0;
  std::string request, response;  // full type names, "" when absent
  // Set by "response nil" and cleared when a typed response is also present, so a finished
  // declaration never has both.
  bool confirm = false;
  int line = 0;
};

// Thrown inside the parser and the resolver; compile() turns it into the result.
struct CompileError {
  int line;
  std::string reason;
};

// Being noreturn lets callers use a looked-up index or pointer right after the failed check, with
// no further branch.
[[noreturn]] void raise(int line, std::string reason) {
  throw CompileError{line, std::move(reason)};
}

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string describe(char c) {
  switch (c) {
    case '\r':
      return "'\\r' (a carriage return not followed by a line feed)";
    case '\t':
      return "a tab";
    default:
      break;
  }
  // The casts matter where char is signed: a byte such as 0xc3 would be negative and, once
  // shifted, give a negative index into kHex.
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    static const char kHex[] = "0123456789abcdef";
    std::string s = "byte 0x";
    s.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
    s.push_back(kHex[c & 15]);
    return s;
  }
  return std::string("'") + c + "'";
}

// Moves forward through the text without going back. peek yields a zero character at the end, so
// comparisons need no bounds check; where a zero byte in the source must be told from the end,
// atEnd decides.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  void parse() {
    skipBlanks();
    while (!atEnd()) {
      if (peek() == '.') {
        typedefDecl("");
      } else if (isLetter(peek())) {
        protocolDecl();
      } else {
        raise(line_, "expected a type (.Name) or a protocol, found " + describe(peek()));
      }
      separator("items");
    }
  }

  std::vector<TypeDecl> types;
  std::vector<ProtoDecl> protocols;

 private:
  bool atEnd() const { return pos_ >= s_.size(); }
  char peek() const { return atEnd() ? '\0' : s_[pos_]; }

  // Blanks: space, tab, "\n", "\r\n" and comments to the end of the line.
  bool skipBlanks() {
    const size_t start = pos_;
    while (!atEnd()) {
      const char c = s_[pos_];
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '\n') {
        ++pos_;
        // Lines are counted only while skipping blanks, here and in the CRLF case. Names, tags and
        // punctuation cannot contain a line feed, and a comment stops in front of its own so that
        // this branch counts it.
        ++line_;
      } else if (c == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
        pos_ += 2;
        ++line_;
      } else if (c == '#') {
        while (!atEnd() && s_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
    return pos_ != start;
  }

  // Between items and members: blanks, or the closing brace just read.
  void separator(const char* what) {
    // A closing brace already delimits what it ends, so ".A{}.B{}" parses without blanks.
    const bool afterBrace = pos_ > 0 && s_[pos_ - 1] == '}';
    if (!skipBlanks() && !atEnd() && peek() != '}' && !afterBrace)
      raise(line_, std::string("expected a blank between ") + what + ", found " + describe(peek()));
  }

  void requireBlank(const char* after) {
    if (!skipBlanks()) {
      raise(line_, std::string("expected a blank after ") + after + ", found " +
                       (atEnd() ? std::string("the end") : describe(peek())));
    }
  }

  void expect(char c, const char* where) {
    if (peek() != c) {
      raise(line_, std::string("expected '") + c + "' " + where + ", found " +
                       (atEnd() ? std::string("the end") : describe(peek())));
    }
    ++pos_;
  }

  std::string name(const char* what) {
    if (!isLetter(peek())) {
      raise(line_, std::string("expected ") + what + ", found " +
                       (atEnd() ? std::string("the end") : describe(peek())));
    }
    const size_t start = pos_;
    while (!atEnd() && (isLetter(s_[pos_]) || isDigit(s_[pos_]))) ++pos_;
    return std::string(s_.substr(start, pos_ - start));
  }

  int tag(const char* what) {
    if (!isDigit(peek())) {
      raise(line_, std::string("expected ") + what + ", found " +
                       (atEnd() ? std::string("the end") : describe(peek())));
    }
    const size_t start = pos_;
    int64_t v = 0;
    while (!atEnd() && isDigit(s_[pos_])) {
      // Accumulation stops once v passes the limit, so a long digit string cannot overflow: for
      // 99999999 v stays at 99999, while pos_ still runs over the remaining digits so that the
      // message can quote them.
      if (v <= kMaxTag) v = v * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    if (v > kMaxTag) {
      raise(line_, std::string(what) + " " + std::string(s_.substr(start, pos_ - start)) +
                       " is above " + std::to_string(kMaxTag));
    }
    return static_cast<int>(v);
  }

  // Reads a dotted name without looking it up. "nil" comes back as an ordinary name; protocolDecl
  // gives it its meaning.
  std::string typeref() {
    std::string r = name("a type name");
    while (peek() == '.') {
      ++pos_;
      r += "." + name("a type name after '.'");
    }
    return r;
  }

  void typedefDecl(const std::string& scope) {
    const int line = line_;
    expect('.', "before a type name");
    const std::string n = name("a type name after '.'");
    skipBlanks();
    expect('{', "after the type name");
    // The full name carries the nesting: .B inside .A becomes "A.B", the form resolve searches
    // for.
    body(scope.empty() ? n : scope + "." + n, line);
  }

  // A type's members up to and including its closing brace.
  void body(const std::string& full, int line) {
    // Kept as an index, not a reference, because a nested declaration appends to types and may
    // reallocate it.
    const size_t index = types.size();
    types.push_back(TypeDecl{full, {}, line});
    skipBlanks();
    while (peek() != '}') {
      // The end has to be tested inside the loop: peek returns zero there, which never equals the
      // closing brace, so the loop condition alone would not stop.
      if (atEnd()) raise(line_, "type '" + full + "' is not closed with '}'");
      if (peek() == '.') {
        typedefDecl(full);
      } else {
        FieldDecl f = field();
        types[index].fields.push_back(std::move(f));
      }
      separator("members");
    }
    ++pos_;
  }

  // Blanks are optional around the colon and inside the parentheses. The star, the type name and
  // the opening parenthesis must touch, since nothing skips blanks between them.
  FieldDecl field() {
    FieldDecl f;
    f.line = line_;
    f.name = name("a field name");
    requireBlank("the field name");
    f.tag = tag("a field tag");
    skipBlanks();
    expect(':', "after the field tag");
    skipBlanks();
    if (peek() == '*') {
      ++pos_;
      f.array = true;
    }
    f.typeref = typeref();
    if (peek() == '(') {
      ++pos_;
      skipBlanks();
      if (isLetter(peek())) {
        f.key = KeyForm::Name;
        f.keyName = name("a key field name");
      } else if (isDigit(peek())) {
        f.key = KeyForm::Digits;
        // Reuses the tag reader and its limit; the tighter bound of 9 digits is applied in
        // buildBundle, where the type is known.
        f.digits = tag("a decimal digit count");
      } else {
        f.key = KeyForm::Empty;
      }
      skipBlanks();
      expect(')', "closing the key");
    }
    return f;
  }

  void protocolDecl() {
    ProtoDecl p;
    p.line = line_;
    p.name = name("a protocol name");
    requireBlank("the protocol name");
    p.tag = tag("a protocol tag");
    skipBlanks();
    expect('{', "after the protocol tag");
    skipBlanks();
    bool hadRequest = false, hadResponse = false;
    while (peek() != '}') {
      if (atEnd()) raise(line_, "protocol '" + p.name + "' is not closed with '}'");
      const int line = line_;
      const std::string word = name("request or response");
      if (word != "request" && word != "response")
        raise(line,
              "expected request or response in protocol '" + p.name + "', found '" + word + "'");
      const bool isRequest = word == "request";
      requireBlank(isRequest ? "request" : "response");
      std::string target;
      bool nil = false;
      if (peek() == '{') {
        ++pos_;
        // An inline body becomes an ordinary type: for a protocol named login the request is
        // "login.request", which typeOf later finds like a type declared on its own.
        target = p.name + "." + word;
        body(target, line);
      } else {
        target = typeref();
        if (target == "nil") {
          nil = true;
          // An empty name means absent, which typeOf maps to -1.
          target.clear();
        }
      }
      // A second typed request or response is an error; "response nil"
      // beside a typed response is dropped (the type wins), as peers do.
      if (isRequest) {
        if (hadRequest) raise(line, "protocol '" + p.name + "' has a second request");
        // Set for "request nil" as well, so a second request entry is refused whatever the first
        // one named.
        hadRequest = true;
        p.request = target;
      } else if (nil) {
        p.confirm = true;
      } else {
        if (hadResponse) raise(line, "protocol '" + p.name + "' has a second response");
        hadResponse = true;
        p.response = target;
      }
      separator("request and response");
    }
    ++pos_;
    // Decided after the loop because the nil and the typed response may come in either order.
    if (!p.response.empty()) p.confirm = false;
    protocols.push_back(std::move(p));
  }

  // Borrowed, so the text has to outlive the parser; the declarations hold their own strings.
  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
};

// Built-in kinds: buildin code and the `type` subtype (-1 none).
struct Builtin {
  const char* name;
  int code;
  int subtype;
};
// string and binary share code 2; subtype 1 is what marks a binary.
constexpr Builtin kBuiltins[] = {
    {"integer", 0, -1}, {"boolean", 1, -1}, {"string", 2, -1}, {"binary", 2, 1}, {"double", 3, -1},
};

// buildBundle asks here before it searches the schema's types, so a field written as integer never
// resolves to a declared type of that name.
const Builtin* builtin(std::string_view name) {
  for (const Builtin& b : kBuiltins) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

// A field as it goes into the bundle.
struct FieldOut {
  std::string name;
  int tag;
  int buildin;  // -1 struct
  int type;     // struct index, decimal digits, binary 1, or -1
  bool array;
  int key;  // -1 none
  bool map;
};

// Appends wire pieces to a string. Nothing is patched afterwards, so callers write the record
// count first, then the records, then the chunks in the order of their records.
class Writer {
 public:
  void u16(uint32_t v) {
    uint8_t b[2];
    wire::putU16(b, v);
    out_.append(reinterpret_cast<char*>(b), 2);
  }
  void u32(uint32_t v) {
    uint8_t b[4];
    wire::putU32(b, v);
    out_.append(reinterpret_cast<char*>(b), 4);
  }
  // The inline record form. Doubling keeps it even, as odd records are skips, and adding one keeps
  // 0 free to mean a chunk. Tag 3 becomes 8 and the largest tag, 32766, becomes 65534, which still
  // fits 16 bits. Passing -1 would give 0, so callers write an absent value as a skip instead.
  void value(int v) { u16(static_cast<uint32_t>((v + 1) * 2)); }
  void chunk(std::string_view data) {
    u32(static_cast<uint32_t>(data.size()));
    out_.append(data);
  }
  std::string& str() { return out_; }

 private:
  std::string out_;
};

// Records are positional: name, buildin, type, tag, array, key, map. The last three can simply be
// left off because buildBundle sets a key only on arrays and map only together with a key, so no
// gap arises between them.
std::string fieldElement(const FieldOut& f) {
  Writer w;
  const int records = 4 + (f.array ? 1 : 0) + (f.key >= 0 ? 1 : 0) + (f.map ? 1 : 0);
  w.u16(static_cast<uint32_t>(records));
  w.u16(0);  // name
  if (f.buildin >= 0) {
    w.value(f.buildin);
  } else {
    // A record of 1 skips exactly one position, which keeps the type and tag records in their
    // places for a struct field.
    w.u16(1);
  }
  if (f.type >= 0) {
    w.value(f.type);
  } else {
    w.u16(1);
  }
  w.value(f.tag);
  if (f.array) w.value(1);
  if (f.key >= 0) w.value(f.key);
  if (f.map) w.value(1);
  w.chunk(f.name);
  return w.str();
}

// Writes the fields in the order given, so they must already be sorted by tag. A type without
// fields gets just its name record, not an empty field array.
std::string typeElement(const std::string& name, const std::vector<FieldOut>& fields) {
  Writer w;
  if (fields.empty()) {
    w.u16(1);
    w.u16(0);
    w.chunk(name);
    return w.str();
  }
  w.u16(2);
  w.u16(0);
  w.u16(0);
  w.chunk(name);
  // The field array is a chunk made of chunks, so it is assembled apart to have its total length
  // before it is written.
  Writer array;
  for (const FieldOut& f : fields) array.chunk(fieldElement(f));
  w.chunk(array.str());
  return w.str();
}

// Protocol records are read by position: absent request or response slots
// stay single skips ("01 00"), never merged, or the confirm record would be
// read as a response type.
std::string protocolElement(const ProtoDecl& p, int request, int response) {
  Writer w;
  // The highest slot in use decides the count. With neither request nor response there are 2
  // records; with only a response there are 4, the request slot then being a skip. confirm comes
  // with no response, so its fourth record is a skip too.
  const int records = p.confirm ? 5 : response >= 0 ? 4 : request >= 0 ? 3 : 2;
  w.u16(static_cast<uint32_t>(records));
  w.u16(0);
  w.value(p.tag);
  if (records >= 3) {
    if (request >= 0) {
      w.value(request);
    } else {
      w.u16(1);
    }
  }
  if (records >= 4) {
    if (response >= 0) {
      w.value(response);
    } else {
      w.u16(1);
    }
  }
  if (records == 5) w.value(1);
  w.chunk(p.name);
  return w.str();
}

// Resolves a field's type name inside the type `scope`: scope.R, then each
// enclosing scope, then R alone.
int resolve(const std::map<std::string, int>& index, std::string scope, const std::string& r) {
  // For scope "A.B" and r "C" the lookups are "A.B.C", "A.C" and then "C". The innermost match
  // wins, and -1 means undefined.
  while (!scope.empty()) {
    auto it = index.find(scope + "." + r);
    if (it != index.end()) return it->second;
    const size_t dot = scope.rfind('.');
    scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
  }
  auto it = index.find(r);
  return it == index.end() ? -1 : it->second;
}

// Sorts the caller's vectors in place. The maps below hold views and pointers into them, so
// neither vector may be changed after its sort.
std::string buildBundle(std::vector<TypeDecl>& types, std::vector<ProtoDecl>& protocols,
                        std::vector<std::string>* warnings) {
  auto at = [](int line, const std::string& why) {
    return "line " + std::to_string(line) + ": " + why;
  };
  if (types.empty()) {
    raise(protocols.empty() ? 1 : protocols.front().line,
          protocols.empty() ? "the schema defines no type" : "protocols need at least one type");
  }
  // Positions after this sort are the type indexes written into fields and protocols. Equal names
  // also become neighbours, which the duplicate test below relies on.
  std::stable_sort(types.begin(), types.end(),
                   [](const TypeDecl& a, const TypeDecl& b) { return a.name < b.name; });
  std::map<std::string, int> index;
  for (size_t i = 0; i < types.size(); ++i) {
    if (i > 0 && types[i].name == types[i - 1].name) {
      // Sorting has lost the source order, so the larger line picks the later declaration for the
      // error.
      const int line = std::max(types[i].line, types[i - 1].line);
      raise(line, "type '" + types[i].name + "' is defined twice");
    }
    index[types[i].name] = static_cast<int>(i);
  }
  for (const TypeDecl& t : types) {
    // Checked for all types before any field is resolved, so the key search and the two-field rule
    // for maps can rely on unique names and tags.
    std::map<std::string_view, const FieldDecl*> names;
    std::map<int, const FieldDecl*> tags;
    for (const FieldDecl& f : t.fields) {
      if (!names.emplace(f.name, &f).second)
        raise(f.line, "field '" + f.name + "' repeated in '" + t.name + "'");
      auto [it, fresh] = tags.emplace(f.tag, &f);
      if (!fresh)
        raise(f.line, "tag " + std::to_string(f.tag) + " repeated in '" + t.name + "' (fields '" +
                          it->second->name + "' and '" + f.name + "')");
    }
  }

  std::string typeArray;
  {
    Writer array;
    for (const TypeDecl& t : types) {
      std::vector<FieldOut> out;
      for (const FieldDecl& f : t.fields) {
        FieldOut o{f.name, f.tag, -1, -1, f.array, -1, false};
        const std::string where = "field '" + f.name + "' of '" + t.name + "'";
        const Builtin* b = builtin(f.typeref);
        int structIndex = -1;
        if (b) {
          o.buildin = b->code;
          o.type = b->subtype;
        } else {
          structIndex = resolve(index, t.name, f.typeref);
          if (structIndex < 0) raise(f.line, "undefined type '" + f.typeref + "' in " + where);
          o.type = structIndex;
        }
        const bool isInteger = b && b->code == 0;
        // Handled first because digits apply to single integers and integer arrays alike:
        // integer(2) stores 2 as the type, integer(0) stores 0, and a plain integer keeps -1.
        if (f.key == KeyForm::Digits) {
          if (!isInteger) raise(f.line, "decimal digits on a non-integer type in " + where);
          if (f.digits > 9)
            raise(f.line,
                  std::to_string(f.digits) + " decimal digits in " + where + " (at most 9)");
          o.type = f.digits;
        } else if (f.key != KeyForm::None && !f.array) {
          warnings->push_back(at(f.line, "the key of non-array " + where + " is ignored"));
        } else if (f.key != KeyForm::None) {
          // structIndex is still -1 for a built-in element, which has no fields that could serve
          // as a key.
          if (structIndex < 0) raise(f.line, "a key on the non-struct array " + where);
          const TypeDecl& element = types[static_cast<size_t>(structIndex)];
          const FieldDecl* key = nullptr;
          if (f.key == KeyForm::Name) {
            for (const FieldDecl& e : element.fields) {
              if (e.name == f.keyName) key = &e;
            }
            if (!key)
              raise(f.line, "map key '" + f.keyName + "' of " + where + " is not a field of '" +
                                element.name + "'");
          } else {
            if (element.fields.size() != 2)
              raise(f.line, "map " + where + " needs '" + element.name +
                                "' to have two fields, not " +
                                std::to_string(element.fields.size()));
            // With empty parentheses the lower tag is the key, whatever the source order: an
            // element with "v 1" written before "k 0" gets k as its key.
            key = element.fields[0].tag < element.fields[1].tag ? &element.fields[0]
                                                                : &element.fields[1];
            o.map = true;
          }
          if (!builtin(key->typeref) || key->array)
            raise(f.line,
                  "map key '" + key->name + "' of " + where + " is not a single built-in value");
          o.key = key->tag;
        }
        out.push_back(o);
      }
      // Tags are unique by now, so the order is fully determined without a stable sort.
      std::sort(out.begin(), out.end(),
                [](const FieldOut& a, const FieldOut& b) { return a.tag < b.tag; });
      array.chunk(typeElement(t.name, out));
    }
    typeArray = array.str();
  }

  // Brings equal tags side by side and, being stable, keeps their source order, so the error names
  // the earlier protocol first.
  std::stable_sort(protocols.begin(), protocols.end(),
                   [](const ProtoDecl& a, const ProtoDecl& b) { return a.tag < b.tag; });
  Writer protoArray;
  std::map<std::string_view, const ProtoDecl*> protoNames;
  for (size_t i = 0; i < protocols.size(); ++i) {
    const ProtoDecl& p = protocols[i];
    if (i > 0 && protocols[i - 1].tag == p.tag)
      raise(std::max(p.line, protocols[i - 1].line), "protocol tag " + std::to_string(p.tag) +
                                                         " repeated ('" + protocols[i - 1].name +
                                                         "' and '" + p.name + "')");
    auto [it, fresh] = protoNames.emplace(p.name, &p);
    if (!fresh)
      raise(std::max(p.line, it->second->line), "protocol '" + p.name + "' is defined twice");
    auto typeOf = [&](const std::string& name, const char* what) {
      // -1 is the form protocolElement expects for an absent request or response.
      if (name.empty()) return -1;
      auto it = index.find(name);
      if (it == index.end())
        raise(p.line, std::string("undefined ") + what + " type '" + name + "' of protocol '" +
                          p.name + "' (protocols need the full type name)");
      return it->second;
    };
    protoArray.chunk(
        protocolElement(p, typeOf(p.request, "request"), typeOf(p.response, "response")));
  }

  Writer group;
  // Without protocols the second record is left out rather than written as an empty array. The
  // type record needs no such case, as an empty type list was refused above.
  if (protocols.empty()) {
    group.u16(1);
    group.u16(0);
    group.chunk(typeArray);
  } else {
    group.u16(2);
    group.u16(0);
    group.u16(0);
    group.chunk(typeArray);
    group.chunk(protoArray.str());
  }
  return group.str();
}

}  // namespace

// Exceptions other than CompileError, such as a failed allocation, pass through to the caller.
// After an error the bundle stays empty, but warnings gathered before it remain, since buildBundle
// writes them straight into the result.
CompileResult compile(std::string_view text) {
  CompileResult r;
  try {
    Parser parser(text);
    parser.parse();
    r.bundle = buildBundle(parser.types, parser.protocols, &r.warnings);
    r.ok = true;
  } catch (const CompileError& e) {
    r.error = "line " + std::to_string(e.line) + ": " + e.reason;
  }
  return r;
}

}  // namespace sproto
