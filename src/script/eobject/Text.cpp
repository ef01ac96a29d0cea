// CUTF8String, CXmlDocument and CXmlElement: the character-indexed UTF-8
// string and the XML objects (src/text) for scripts.
//
// Text in and out follows src/script/wrap/Args.h: text arguments are str or
// bytes; text results are str, with bytes that are not UTF-8 (a bytes
// argument with a broken tail, an XML file saved in GBK) as surrogate
// escapes that go back byte for byte. GBK results (ToGBK) are bytes.
//
// Ownership: every wrapper holds one reference to its native object (all
// three are engine reference-counted objects). An element object does not
// keep its document alive; once the document is gone or has loaded another
// file the element wraps nothing and its lookups give None.
#include <string>
#include <string_view>
#include <vector>

#include "src/script/catalogue/Catalogue.h"
#include "src/text/UTF8String.h"
#include "src/text/XmlDocument.h"

using text::UTF8String;
using text::XmlDocument;
using text::XmlElement;
using wrap::CText;

namespace {

using BString = catalogue::Bind<ClassId::UTF8String, UTF8String>;
using BDocument = catalogue::Bind<ClassId::XmlDocument, XmlDocument>;
using BElement = catalogue::Bind<ClassId::XmlElement, XmlElement>;

// ---- CUTF8String ---------------------------------------------------------

PyObject* charTuple(UTF8String* s) {
  std::vector<std::string> chars = s->getCharTuple();
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(chars.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < chars.size(); ++i) {
    PyObject* c = wrap::textResult(chars[i]);
    if (!c) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), c);
  }
  return tuple;
}

const wrap::Method kUTF8StringMethods[] = {
    BString::def<"Length", "->I", &UTF8String::length>(),
    // "I": -1 wraps to past the end, so the last character.
    BString::def<"CharAt", "I->s", &UTF8String::getCharAt>(),
    BString::def<"CharTuple", "->s...", charTuple>(),
    BString::def<"GetSubString", "ii->s",
                 [](UTF8String* s, int start, int end) { return s->getSubString(start, end); }>(),
    BString::def<"GetString", "->s", &UTF8String::getString>(),
    BString::def<"InsertString", "sI", &UTF8String::insertString>(),  // str or bytes
    BString::def<"AppendString", "s", &UTF8String::appendString>(),   // str or bytes
    BString::def<"DeleteChars", "II", &UTF8String::deleteCharactersInRange>(),
    BString::def<"ToGBK", "->y", &UTF8String::toGBK>(),  // bytes: extended GBK
    BString::def<"HasChineseChar", "B->B", &UTF8String::hasChineseChar>(),
};

UTF8String* createString(std::string_view s) { return UTF8String::create(s); }

// ---- CXmlDocument and CXmlElement -----------------------------------------

// 1 only for a document that parsed: a missing, empty or malformed file is
// 0, so a script can tell it from an XML file it can walk.
bool loadFile(XmlDocument* d, std::string_view path) { return d->loadFile(std::string(path)); }

const wrap::Method kXmlDocumentMethods[] = {
    BDocument::def<"LoadFile", "s->B", loadFile>(),
    BDocument::def<"FirstChildElement", "s->CXmlElement",
                   [](XmlDocument* d, CText name) { return d->firstChildElement(name.c_str); }>(),
};

XmlDocument* createDocument() {
  auto* document = new XmlDocument();
  document->autorelease();
  return document;
}

// Attribute and GetText: str (the file's bytes), or None.
const wrap::Method kXmlElementMethods[] = {
    BElement::def<"FirstChildElement", "s->CXmlElement",
                  [](XmlElement* e, CText name) { return e->firstChildElement(name.c_str); }>(),
    BElement::def<"NextSiblingElement", "s->CXmlElement",
                  [](XmlElement* e, CText name) { return e->nextSiblingElement(name.c_str); }>(),
    BElement::def<"Attribute", "s->s",
                  [](XmlElement* e, CText name) { return e->attribute(name.c_str); }>(),
    BElement::def<"GetText", "->s", &XmlElement::getText>(),
};

}  // namespace

// A script-made element wraps no element: its lookups give None.
RPG_BIND_CLASS(XmlElement, kXmlElementMethods, BElement::init<XmlElement::create>);
RPG_BIND_CLASS(XmlDocument, kXmlDocumentMethods, BDocument::init<createDocument>);
RPG_BIND_CLASS(UTF8String, kUTF8StringMethods, BString::init<createString>);
