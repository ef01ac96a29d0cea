// Schema::dump: a loaded schema written back in the text schema language.
// Types named "Outer.Inner" go inside Outer, "proto.request" and
// "proto.response" inline into their protocol, and struct references are
// written with the shortest name that resolves back to the same type.
#include <map>
#include <set>

#include "src/net/sproto/Schema.h"

namespace sproto {
namespace {

// Works in two steps: the constructor decides for each type whether it stands at top level, inside
// its parent or inline in a protocol, and run() then appends the text to out_. Protocols follow
// the top-level types, and both go through typeBody, which recurses into nested types. The object
// keeps a reference to the schema, so the schema must outlive it.
class Dumper {
 public:
  explicit Dumper(const Schema& s) : s_(s), children_(s.types().size()) {
    const auto& types = s.types();
    // The index is complete before the parent search below, so a child may be listed ahead of its
    // parent.
    for (size_t i = 0; i < types.size(); ++i) index_[types[i].name] = static_cast<int>(i);
    inlineOf_.assign(types.size(), false);
    for (const Protocol& p : s.protocols()) {
      // Only a type named exactly after its protocol goes inline; a protocol that uses some other
      // type refers to it by name.
      if (p.request >= 0 && types[static_cast<size_t>(p.request)].name == p.name + ".request")
        inlineOf_[static_cast<size_t>(p.request)] = true;
      if (p.response >= 0 && types[static_cast<size_t>(p.response)].name == p.name + ".response")
        inlineOf_[static_cast<size_t>(p.response)] = true;
    }
    for (size_t i = 0; i < types.size(); ++i) {
      const std::string& name = types[i].name;
      // Cutting at the last dot gives the direct parent: "A.B.C" becomes a child of "A.B", not of
      // "A". An inline type can be a parent too, so "p.request.Item" is written inside p's request
      // block.
      const size_t dot = name.rfind('.');
      if (dot == std::string::npos || inlineOf_[i]) continue;
      auto parent = index_.find(name.substr(0, dot));
      if (parent != index_.end()) {
        children_[static_cast<size_t>(parent->second)].push_back(static_cast<int>(i));
        nested_.insert(static_cast<int>(i));
      }
    }
  }

  std::string run() {
    const auto& types = s_.types();
    for (size_t i = 0; i < types.size(); ++i) {
      if (nested_.count(static_cast<int>(i)) || inlineOf_[i]) continue;
      if (!out_.empty()) out_ += "\n";
      const std::string& name = types[i].name;
      if (name.find('.') != std::string::npos) out_ += "# no enclosing type for this name\n";
      out_ += "." + name + " {\n";
      typeBody(static_cast<int>(i), 1);
      out_ += "}\n";
    }
    for (const Protocol& p : s_.protocols()) {
      if (!out_.empty()) out_ += "\n";
      out_ += p.name + " " + std::to_string(p.tag) + " {\n";
      sub(p, "request", p.request);
      sub(p, "response", p.response);
      // A negative response index alone says nothing about confirm, so the flag is written out
      // explicitly to keep the two cases apart.
      if (p.confirm && p.response < 0) out_ += "    response nil\n";
      out_ += "}\n";
    }
    return out_;
  }

 private:
  void indent(int level) { out_.append(static_cast<size_t>(4 * level), ' '); }

  void sub(const Protocol& p, const char* word, int type) {
    if (type < 0) return;
    const std::string& name = s_.type(type).name;
    if (inlineOf_[static_cast<size_t>(type)]) {
      out_ += std::string("    ") + word + " {\n";
      typeBody(type, 2);
      out_ += "    }\n";
    } else {
      out_ += std::string("    ") + word + " " + name + "\n";
    }
    (void)p;
  }

  void typeBody(int type, int level) {
    const Type& t = s_.type(type);
    for (const Field& f : t.fields) {
      indent(level);
      out_ += f.name + " " + std::to_string(f.tag) + " : ";
      if (f.array) out_ += "*";
      switch (f.kind) {
        case Kind::Integer:
          out_ += "integer";
          if (f.isDecimal()) out_ += "(" + std::to_string(f.decimals) + ")";
          break;
        case Kind::Boolean:
          out_ += "boolean";
          break;
        case Kind::String:
          out_ += f.binary ? "binary" : "string";
          break;
        case Kind::Double:
          out_ += "double";
          break;
        case Kind::Struct: {
          out_ += reference(t.name, f.type);
          // The map form comes first and leaves the parentheses empty; otherwise the key is
          // written as the name of the element type's field at keyIndex.
          if (f.map) {
            out_ += "()";
          } else if (f.isKeyed()) {
            out_ += "(" + s_.type(f.type).fields[static_cast<size_t>(f.keyIndex)].name + ")";
          }
          break;
        }
      }
      out_ += "\n";
    }
    for (int child : children_[static_cast<size_t>(type)]) {
      const std::string& name = s_.type(child).name;
      indent(level);
      out_ += "." + name.substr(name.rfind('.') + 1) + " {\n";
      typeBody(child, level + 1);
      indent(level);
      out_ += "}\n";
    }
  }

  // Scope search as the compiler does it: scope.R, each enclosing scope, R.
  int resolve(std::string scope, const std::string& r) const {
    // With scope "A.B" and r "C" this tries "A.B.C", then "A.C", then plain "C" after the loop;
    // the innermost match wins.
    while (!scope.empty()) {
      auto it = index_.find(scope + "." + r);
      if (it != index_.end()) return it->second;
      const size_t dot = scope.rfind('.');
      scope = dot == std::string::npos ? std::string() : scope.substr(0, dot);
    }
    auto it = index_.find(r);
    return it == index_.end() ? -1 : it->second;
  }

  // Tries the suffixes of the full name, shortest first, and takes one only if resolve leads back
  // to target. For "A.B.C" seen from "A", "C" looks up "A.C" and "C"; if neither is the target,
  // "B.C" finds "A.B.C".
  std::string reference(const std::string& scope, int target) const {
    const std::string& full = s_.type(target).name;
    // The dot > 0 test matters because dot - 1 would wrap around at zero and restart the search
    // from the end of the name.
    for (size_t dot = full.rfind('.'); dot != std::string::npos && dot > 0;
         dot = full.rfind('.', dot - 1)) {
      const std::string candidate = full.substr(dot + 1);
      if (resolve(scope, candidate) == target) return candidate;
    }
    return full;
  }

  const Schema& s_;
  std::map<std::string, int> index_;
  std::vector<std::vector<int>> children_;
  std::vector<bool> inlineOf_;
  std::set<int> nested_;
  std::string out_;
};

}  // namespace

std::string Schema::dump() const { return Dumper(*this).run(); }

}  // namespace sproto
