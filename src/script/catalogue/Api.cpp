// The script API listing and stubs, from the class table and method rows.
#include "src/script/catalogue/Api.h"

#include <set>
#include <string_view>

#include "src/script/catalogue/Catalogue.h"

namespace catalogue {
namespace {

// The position found is compared with ClassRow::module, so kModuleNames must keep the order of the
// Module enum.
int moduleIndex(const std::string& name) {
  for (size_t i = 0; i < std::size(kModuleNames); ++i) {
    if (name == kModuleNames[i]) return static_cast<int>(i);
  }
  return -1;
}

// The script name of a row: its attribute, else its type name.
const char* scriptName(const wrap::ClassRow& row) { return row.attr ? row.attr : row.typeName; }

// Builds one listing line, such as "SetAttachNode1(O|ff)" followed by the result and any notes.
// args and result must not be null; an empty result prints nothing unless anyResult is set.
std::string signature(const wrap::Method& m) {
  std::string s = m.def.ml_name;
  s += "(";
  s += m.args;
  s += ")";
  if (*m.result) {
    s += " -> ";
    s += m.result;
  } else if (m.anyResult) {
    s += " -> object";
  }
  if (m.isStatic) s += "  [static]";
  if (m.keywords) {
    s += "  [keywords ";
    // Leading commas stand for positional-only arguments and are dropped: ",,tag" prints as "tag".
    // The list must hold at least one name, since substr throws when nothing but commas is found.
    s += std::string_view(m.keywords).substr(std::string_view(m.keywords).find_first_not_of(','));
    s += "]";
  }
  if (m.warnName && std::string_view(m.warnName) != m.def.ml_name) {
    s += "  [warns as ";
    s += m.warnName;
    s += "]";
  }
  return s;
}

// ---- stubs ----------------------------------------------------------------

constexpr std::string_view kIntLetters = "iIBbhHlkLKp";

// The order of the tests matters: class names are looked up before the text is read letter by
// letter, or "CNode" would become a tuple of five items. With letters, "f" gives "float" and "if"
// gives "tuple[int, float]".
std::string pyTypeOfResult(std::string_view r, bool any) {
  if (r.empty()) return any ? "Any" : "None";
  if (r == "None") return "None";
  if (r.ends_with("...")) {
    std::string item = pyTypeOfResult(r.substr(0, r.size() - 3), false);
    // Cuts the 7 characters of " | None", since the items of a sequence are not marked optional:
    // "CNode..." becomes "tuple[CNode, ...]".
    if (item.ends_with(" | None")) item.resize(item.size() - 7);
    return "tuple[" + item + ", ...]";
  }
  std::string_view cls = classNameIn(r);
  if (findClass(cls) >= 0) return std::string(cls) + " | None";
  auto one = [](char c) -> std::string {
    if (kIntLetters.find(c) != std::string_view::npos) return "int";
    if (c == 'f' || c == 'd') return "float";
    if (c == 's') return "str";
    if (c == 'y') return "bytes";
    return "Any";
  };
  if (r.size() == 1) return one(r[0]);
  std::string t = "tuple[";
  for (size_t i = 0; i < r.size(); ++i) t += (i ? ", " : "") + one(r[i]);
  return t + "]";
}

// Parameters "a0: int, a1: float = ..., /" from a documented format and the
// parser's own format (which tells text taken as str or bytes).
// A keyword row's names (comma-separated, "" positional only): the name of
// argument `index`, empty for none.
std::string keywordName(const char* names, int index) {
  if (!names) return {};
  std::string_view n(names);
  // Drops one name per step. With ",,tag", indexes 0 and 1 give an empty name, 2 gives "tag", and
  // 3 runs out of commas and gives an empty name.
  for (int i = 0; i < index; ++i) {
    size_t comma = n.find(',');
    if (comma == std::string_view::npos) return {};
    n.remove_prefix(comma + 1);
  }
  return std::string(n.substr(0, n.find(',')));
}

// Walks both formats in step, i through args and p through parse. They must describe the same
// arguments, because parse.substr(p) throws once p passes the end of parse.
std::string pyParams(std::string_view args, std::string_view parse,
                     const char* keywords = nullptr) {
  std::string out;
  bool slashed = false;  // "/" written: the rest may come by name
  bool optional = false;
  int index = 0;
  size_t p = 0;  // position in the parser's format
  for (size_t i = 0; i < args.size(); ++i) {
    char c = args[i];
    if (c == '|') {
      optional = true;
      // The bar is skipped in both formats, and every parameter after it gets the default " =
      // ...".
      if (p < parse.size() && parse[p] == '|') ++p;
      continue;
    }
    bool sized = i + 1 < args.size() && args[i + 1] == '#';
    std::string type;
    // "O&" hands the argument to a converter in the parser's format; a documented "s" is then
    // shown as "str | bytes".
    bool loose = parse.substr(p).starts_with("O&");
    if (kIntLetters.find(c) != std::string_view::npos)
      type = "int";
    else if (c == 'f' || c == 'd')
      type = "float";
    else if (c == 's')
      type = (loose || sized) ? "str | bytes" : "str";
    else if (c == 'z')
      type = "str | None";
    else if (c == 'y')
      type = "bytes";
    else
      type = "Any";
    // A converter or a sized code takes two characters of the parser's format for one argument.
    // For args "si" and parse "O&i", p goes from 0 to 2 to 3.
    p += loose ? 2 : (sized ? 2 : 1);
    if (sized) ++i;
    std::string name = keywordName(keywords, index);
    if (!name.empty() && !slashed && !out.empty()) {
      out += ", /";
      slashed = true;
    }
    if (!out.empty()) out += ", ";
    out += (name.empty() ? "a" + std::to_string(index) : name) + ": " + type +
           (optional ? " = ..." : "");
    ++index;
  }
  // Without keyword names the whole list is positional only. An empty list gets no slash, because
  // Python rejects one with no parameter before it.
  if (!out.empty() && !slashed && !keywords) out += ", /";
  return out;
}

}  // namespace

std::vector<std::string> moduleNames() {
  return std::vector<std::string>(std::begin(kModuleNames), std::end(kModuleNames));
}

// Appends to out, while stubsOf replaces it; an unknown module leaves out untouched in both.
bool describeApi(const std::string& module, std::string& out) {
  int only = module.empty() ? -1 : moduleIndex(module);
  if (!module.empty() && only < 0) return false;
  // buildTypes refers to every built class's type object, which keeps the files that register the
  // bindings in a static link; the binding lookups below depend on them.
  buildTypes();
  for (size_t mod = 0; mod < std::size(kModuleNames); ++mod) {
    if (only >= 0 && static_cast<int>(mod) != only) continue;
    out += "module ";
    out += kModuleNames[mod];
    out += "\n";
    for (size_t i = 0; i < kClassCount; ++i) {
      const wrap::ClassRow& row = kClassRows[i];
      if (row.module != static_cast<int>(mod)) continue;
      out += "\n  ";
      out += scriptName(row);
      if (row.attr && std::string_view(row.typeName) != row.attr) {
        out += " (type ";
        out += row.typeName;
        out += ")";
      }
      if (!row.attr) out += " (no module attribute)";
      // A planned row stops here, since the lines below use its binding without a null test.
      if (!row.built) {
        out += "  planned\n";
        continue;
      }
      out += "\n    constructor: ";
      out += row.ctor ? std::string("\"") + row.ctor + "\"" : "none";
      const wrap::ClassBinding* b = wrap::bindingOf(static_cast<int>(i));
      if (!b->init) out += " (makes nothing)";
      out += "; entrust: ";
      out += row.entrust ? "yes" : "no";
      // The base is only named here, and its methods appear under its own entry; stubsOf writes
      // the inherited methods out in full.
      if (row.base >= 0) {
        out += "; then the methods of ";
        out += scriptName(kClassRows[row.base]);
      }
      out += "\n";
      for (size_t k = 0; k < b->ownCount; ++k) out += "    " + signature(b->own[k]) + "\n";
    }
  }
  return true;
}

bool stubsOf(const std::string& module, std::string& out) {
  int mod = moduleIndex(module);
  if (mod < 0) return false;
  buildTypes();
  out = "# Module " + module +
        ": stubs of the native classes, made by `rpgcore api --stubs`.\n"
        "# Arguments are positional only and named by position (a0, a1, ...).\n"
        "# The classes have no Python base: each offers its own methods first,\n"
        "# then those of the classes its methods follow.\n"
        "from typing import Any\n";
  for (size_t i = 0; i < kClassCount; ++i) {
    const wrap::ClassRow& row = kClassRows[i];
    if (row.module != mod || !row.built) continue;
    out += "\nclass ";
    out += scriptName(row);
    out += ":\n";
    if (row.ctor) {
      // The constructor has a single format, so it serves as both the documented and the parser's
      // one.
      out += "    def __init__(self, " + pyParams(row.ctor, row.ctor) + ") -> None: ...\n";
    } else {
      out += "    def __init__(self, *args: Any) -> None: ...\n";
    }
    std::set<std::string> seen;
    wrap::MethodList methods = wrap::flattenedRows(static_cast<int>(i));
    for (size_t k = 0; k < methods.count; ++k) {
      const wrap::Method& m = *methods.rows[k];
      // In a Python class body the last definition of a name wins, so writing a base's method of
      // the same name later would hide the class's own in the stub.
      if (!seen.insert(m.def.ml_name).second) continue;  // the class's own comes first
      std::string params = pyParams(m.args, m.parse, m.keywords);
      if (m.isStatic) {
        out += "    @staticmethod\n    def ";
        out += m.def.ml_name;
        out += "(" + params + ")";
      } else {
        out += "    def ";
        out += m.def.ml_name;
        // The comma after self is added only when parameters follow.
        out += "(self" + (params.empty() ? std::string() : ", " + params) + ")";
      }
      out += " -> " + pyTypeOfResult(m.result, m.anyResult) + ": ...\n";
    }
  }
  return true;
}

}  // namespace catalogue
