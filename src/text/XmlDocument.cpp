// XmlDocument and XmlElement over tinyxml2.
#include "src/text/XmlDocument.h"

#include <vector>

#include "engine/files/FileUtils.h"

namespace text {

namespace {

// Reads a game file's bytes through the engine's file lookup (packs first,
// then the resource folders); false when it is missing or unreadable.
bool readGameFile(const std::string& path, std::string* out) {
  std::vector<unsigned char> bytes;
  if (engine::FileUtils::getInstance()->getContents(path, bytes) != engine::FileUtils::Status::OK) {
    return false;
  }
  out->assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

// The bool's value is never read; only its lifetime matters, as elements test whether their weak
// reference has expired.
XmlDocument::XmlDocument()
    : document_(true, tinyxml2::PRESERVE_WHITESPACE), generation_(std::make_shared<bool>(true)) {}

XmlDocument::~XmlDocument() = default;

bool XmlDocument::loadBytes(const char* data, size_t size) {
  document_.Clear();
  // Dropping the only strong reference expires the elements handed out earlier, whose nodes
  // Clear() has just freed. It happens before parsing, so a load that fails invalidates them as
  // well.
  generation_ = std::make_shared<bool>(true);
  // An empty buffer gives the library's XML_ERROR_EMPTY_DOCUMENT.
  document_.Parse(size ? data : "", size);
  return document_.ErrorID() == tinyxml2::XML_SUCCESS;
}

bool XmlDocument::loadFile(const std::string& path) {
  std::string bytes;
  // A failed read continues with no bytes, so the previous tree is still dropped and the failure
  // shows up through error().
  if (!readGameFile(path, &bytes)) bytes.clear();
  return loadBytes(bytes.data(), bytes.size());
}

XmlElement* XmlDocument::firstChildElement(const char* name) const {
  // The const lookup in tinyxml2 returns a const element, while XmlElement stores a mutable
  // pointer; the lookup itself changes nothing.
  auto* found = const_cast<tinyxml2::XMLDocument&>(document_).FirstChildElement(name);
  if (!found) return nullptr;
  auto* e = new XmlElement(found, generation_);
  e->autorelease();
  return e;
}

XmlElement* XmlElement::create() {
  auto* e = new XmlElement();
  e->autorelease();
  return e;
}

XmlElement::XmlElement(tinyxml2::XMLElement* element, std::weak_ptr<const bool> generation)
    : element_(element), guarded_(true), generation_(std::move(generation)) {}

void XmlElement::setElement(tinyxml2::XMLElement* element) {
  element_ = element;
  // An empty weak pointer counts as expired, so without clearing this flag getElement() would
  // return null for the element just set.
  guarded_ = false;
  generation_.reset();
}

tinyxml2::XMLElement* XmlElement::getElement() const {
  if (guarded_ && generation_.expired()) return nullptr;
  return element_;
}

XmlElement* XmlElement::wrap(tinyxml2::XMLElement* element) const {
  if (!element) return nullptr;
  auto* e = new XmlElement(element, generation_);
  // The constructor sets guarded_ to true. Copying the flag keeps relatives of an element given to
  // setElement() unguarded too; otherwise their empty generation_ would make them look expired.
  e->guarded_ = guarded_;
  e->autorelease();
  return e;
}

XmlElement* XmlElement::firstChildElement(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  return e ? wrap(e->FirstChildElement(name)) : nullptr;
}

XmlElement* XmlElement::nextSiblingElement(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  return e ? wrap(e->NextSiblingElement(name)) : nullptr;
}

const char* XmlElement::attribute(const char* name) const {
  tinyxml2::XMLElement* e = getElement();
  // The string belongs to the tinyxml2 tree, so copy it if it must outlive the next load.
  return e ? e->Attribute(name) : nullptr;
}

const char* XmlElement::getText() const {
  tinyxml2::XMLElement* e = getElement();
  return e ? e->GetText() : nullptr;
}

}  // namespace text
