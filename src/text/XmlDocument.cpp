// XmlDocument and XmlElement over tinyxml2.
#include "src/text/XmlDocument.h"

#include <fstream>

namespace text {

namespace {

// Game XML files are small configuration files; anything bigger is refused.
constexpr std::streamoff kMaxXmlBytes = 64ll << 20;

// Reads a game file's bytes. Kept to this one function so the lookup can move
// to the engine's file utilities (packs first) without touching the rest.
bool readGameFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxXmlBytes) return false;
  out->resize(size_t(size));
  in.seekg(0);
  return bool(in.read(out->data(), size));
}

}  // namespace

XmlDocument::XmlDocument()
    : document_(true, tinyxml2::PRESERVE_WHITESPACE), generation_(std::make_shared<bool>(true)) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::loadBytes(const char* data, size_t size) {
  document_.Clear();
  generation_ = std::make_shared<bool>(true);
  // An empty buffer gives the library's XML_ERROR_EMPTY_DOCUMENT.
  document_.Parse(size ? data : "", size);
  return document_.ErrorID() == tinyxml2::XML_SUCCESS;
}

bool XmlDocument::loadFile(const std::string& path) {
  std::string bytes;
  if (!readGameFile(path, &bytes)) bytes.clear();
  return loadBytes(bytes.data(), bytes.size());
}

std::unique_ptr<XmlElement> XmlDocument::firstChildElement(const char* name) const {
  auto* found = const_cast<tinyxml2::XMLDocument&>(document_).FirstChildElement(name);
  if (!found) return nullptr;
  return std::unique_ptr<XmlElement>(new XmlElement(found, generation_));
}

XmlElement::XmlElement(tinyxml2::XMLElement* element, std::weak_ptr<const bool> generation)
    : element_(element), guarded_(true), generation_(std::move(generation)) {}

void XmlElement::setElement(tinyxml2::XMLElement* element) {
  element_ = element;
  guarded_ = false;
  generation_.reset();
}

tinyxml2::XMLElement* XmlElement::getElement() const {
  if (guarded_ && generation_.expired()) return nullptr;
  return element_;
}

std::unique_ptr<XmlElement> XmlElement::wrap(tinyxml2::XMLElement* element) const {
  if (!element) return nullptr;
  auto out = std::unique_ptr<XmlElement>(new XmlElement(element, generation_));
  out->guarded_ = guarded_;
  return out;
}

std::unique_ptr<XmlElement> XmlElement::firstChildElement(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  return e ? wrap(e->FirstChildElement(name)) : nullptr;
}

std::unique_ptr<XmlElement> XmlElement::nextSiblingElement(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  return e ? wrap(e->NextSiblingElement(name)) : nullptr;
}

const char* XmlElement::attribute(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  return e ? e->Attribute(name) : nullptr;
}

const char* XmlElement::getText() const {
  tinyxml2::XMLElement* e = getElement();
  return e ? e->GetText() : nullptr;
}

}  // namespace text
