// XML property-list reader (see PropertyList.h).
#include "engine/textures/PropertyList.h"

#include <rapidxml/rapidxml.hpp>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"

namespace engine {

namespace {

// Deepest value convert accepts, counting the top value as 0. nestingAcceptable allows twice as
// many open tags, so it stays the looser of the two checks.
constexpr int kMaxDepth = 64;

// One shared empty value lets operator[] return a reference even on a miss, so lookups can be
// chained: a sheet without metadata still answers ["metadata"]["format"].
const PlistValue& noneValue() {
  static const PlistValue none;
  return none;
}

std::string nodeText(const rapidxml::xml_node<>* node) {
  return std::string(node->value(), node->value_size());
}

// Recurses into dicts and arrays; a failure at any level fails the whole conversion. out may then
// be half filled, which is why parsePropertyList clears it.
bool convert(const rapidxml::xml_node<>* node, PlistValue& out, int depth) {
  if (depth > kMaxDepth) return false;
  const std::string name(node->name(), node->name_size());
  if (name == "dict") {
    out.type = PlistValue::Type::Dict;
    for (auto* child = node->first_node(); child; child = child->next_sibling()) {
      // Children come in pairs, a key element and then its value, so anything else in the key's
      // place rejects the list.
      if (std::string(child->name(), child->name_size()) != "key") return false;
      std::string key = nodeText(child);
      auto* value = child->next_sibling();
      if (!value) return false;
      PlistValue v;
      if (!convert(value, v, depth + 1)) return false;
      // When a key occurs twice, the later value wins.
      out.dict[key] = std::move(v);
      // Moves on to the value, so the loop's own step lands on the next key.
      child = value;
    }
    return true;
  }
  if (name == "array") {
    out.type = PlistValue::Type::Array;
    for (auto* child = node->first_node(); child; child = child->next_sibling()) {
      PlistValue v;
      if (!convert(child, v, depth + 1)) return false;
      out.array.push_back(std::move(v));
    }
    return true;
  }
  if (name == "string" || name == "date" || name == "data") {
    out.type = PlistValue::Type::String;
    out.text = nodeText(node);
    return true;
  }
  if (name == "integer" || name == "real") {
    out.type = name == "integer" ? PlistValue::Type::Integer : PlistValue::Type::Real;
    out.text = nodeText(node);
    out.number = std::strtod(out.text.c_str(), nullptr);
    return true;
  }
  if (name == "true" || name == "false") {
    out.type = PlistValue::Type::Bool;
    out.number = name == "true" ? 1 : 0;
    out.text = name;
    return true;
  }
  return false;
}

// rapidxml parses recursively: refuse nesting deeper than any sheet has
// before it sees the text.
bool nestingAcceptable(const std::string& xml) {
  // Counts open tags without building anything: "<a><b/></a>" runs 1, 2, 1, 0. Declarations and
  // comments, which start with "<?" or "<!", add nothing.
  int depth = 0;
  for (size_t i = 0; i + 1 < xml.size(); ++i) {
    if (xml[i] == '<') {
      char c = xml[i + 1];
      if (c == '/')
        --depth;
      else if (c != '?' && c != '!' && ++depth > kMaxDepth * 2)
        return false;
    } else if (xml[i] == '/' && xml[i + 1] == '>') {
      --depth;
    }
  }
  return true;
}

}  // namespace

const PlistValue& PlistValue::operator[](const std::string& key) const {
  if (type != Type::Dict) return noneValue();
  auto it = dict.find(key);
  return it == dict.end() ? noneValue() : it->second;
}

double PlistValue::asNumber(double fallback) const {
  switch (type) {
    case Type::Integer:
    case Type::Real:
    case Type::Bool:
      return number;
    case Type::String: {
      char* end = nullptr;
      double v = std::strtod(text.c_str(), &end);
      // strtod leaves end at the start when it finds no number. A numeric beginning is enough:
      // "12px" gives 12.
      return end == text.c_str() ? fallback : v;
    }
    default:
      return fallback;
  }
}

bool PlistValue::asBool(bool fallback) const {
  switch (type) {
    case Type::Bool:
    case Type::Integer:
    case Type::Real:
      return number != 0;
    case Type::String:
      // Any other string is false; the fallback is not used for strings.
      return text == "true" || text == "YES" || text == "1";
    default:
      return fallback;
  }
}

bool parsePropertyList(const std::string& xml, PlistValue& out, const std::string& source) {
  out = PlistValue();
  if (!nestingAcceptable(xml)) {
    logError("ERROR: %s nests too deeply", source.c_str());
    return false;
  }
  // rapidxml writes into the text it parses and needs a closing zero, hence the private copy. Its
  // nodes point into this buffer, so it must live until convert has copied the strings out.
  std::vector<char> buffer(xml.begin(), xml.end());
  buffer.push_back('\0');
  rapidxml::xml_document<> doc;
  try {
    doc.parse<0>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    logError("ERROR: %s is not a property list: %s", source.c_str(), e.what());
    return false;
  }
  auto* root = doc.first_node("plist");
  auto* top = root ? root->first_node() : doc.first_node("dict");
  if (!top || !convert(top, out, 0)) {
    logError("ERROR: %s is not a property list", source.c_str());
    out = PlistValue();
    return false;
  }
  return true;
}

// Braces, commas and blanks are skipped without checking how they pair, so "1 2" reads like
// "{1,2}". Scanning stops once count numbers are found, and what follows is ignored. On false, out
// may already be partly written.
bool parsePlistNumbers(const std::string& text, float* out, int count) {
  int found = 0;
  const char* p = text.c_str();
  while (*p && found < count) {
    if (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')) {
      char* end = nullptr;
      double v = std::strtod(p, &end);
      if (end == p) return false;
      out[found++] = float(v);
      p = end;
    } else if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t') {
      ++p;
    } else {
      return false;
    }
  }
  return found == count;
}

}  // namespace engine
