// XmlDocument and XmlElement: an XML file loaded into memory and handles on
// its elements (script classes "CXmlDocument" and "CXmlElement"), over
// tinyxml2. Parsing is the library's; these classes only wrap it.
//
// Memory: both are engine reference-counted objects. The document owns its
// tinyxml2 tree. Lookups hand out new elements autoreleased (like the
// engine's create()): retain one to keep it past the frame. An element does
// not own or keep alive what it wraps. WARNING: a tinyxml2 element pointer is valid only
// while its document lives and has not loaded another file; elements obtained
// from an XmlDocument notice both and then behave as wrapping no element
// (lookups give null). Elements set with setElement() have no such guard.
// Threads: script thread only.
#pragma once

#include <memory>
#include <string>

#include <tinyxml2.h>

#include "engine/core/Ref.h"

namespace text {

class XmlElement;

class XmlDocument : public engine::Ref {
 public:
  XmlDocument();
  ~XmlDocument() override;

  // Drops what the document held, reads the file through the game's file
  // lookup and parses it (entities processed, whitespace preserved). Returns
  // true only when the document parsed; a missing, unreadable or empty file
  // leaves it empty with XML_ERROR_EMPTY_DOCUMENT, a malformed one with the
  // library's parse error.
  bool loadFile(const std::string& path);
  // Parses bytes already in memory, as loadFile after the read.
  bool loadBytes(const char* data, size_t size);

  // The library's error of the last load (XML_SUCCESS before any).
  tinyxml2::XMLError error() const { return document_.ErrorID(); }

  // First top-level element named name (autoreleased); null when none.
  XmlElement* firstChildElement(const char* name) const;

  tinyxml2::XMLDocument& document() { return document_; }

 private:
  tinyxml2::XMLDocument document_;
  // Replaced at every load and released with the document: elements hold a
  // weak reference and stop at the first change.
  std::shared_ptr<const bool> generation_;
};

class XmlElement : public engine::Ref {
 public:
  // An element object wrapping no element (scripts may make one).
  XmlElement() = default;
  static XmlElement* create();  // autoreleased

  // First child element named name (autoreleased); null when there is none
  // or this wraps no element.
  XmlElement* firstChildElement(const char* name) const;
  // Next sibling element named name (autoreleased); null as above.
  XmlElement* nextSiblingElement(const char* name) const;
  // The named attribute's value; null when there is none.
  const char* attribute(const char* name) const;
  // The element's text (its first child's, when that is text); null if none.
  const char* getText() const;

  // Wraps element (unguarded: the caller keeps its document alive).
  void setElement(tinyxml2::XMLElement* element);
  // The wrapped element, or null (also once its document changed).
  tinyxml2::XMLElement* getElement() const;

 private:
  friend class XmlDocument;
  XmlElement(tinyxml2::XMLElement* element, std::weak_ptr<const bool> generation);
  XmlElement* wrap(tinyxml2::XMLElement* element) const;

  tinyxml2::XMLElement* element_ = nullptr;
  bool guarded_ = false;
  std::weak_ptr<const bool> generation_;
};

}  // namespace text
