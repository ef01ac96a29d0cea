// CUTF8String, CXmlDocument and CXmlElement: the character-indexed UTF-8
// string and the XML objects (src/text) for scripts.
//
// Text in and out: a text argument is a str (taken as UTF-8) or, as scripts
// written for byte strings pass it, bytes (taken as they stand). Text results
// are str. The native side keeps raw bytes, so a result can hold bytes that
// are not UTF-8 (a bytes argument with a broken tail, an XML file saved in
// GBK): those come back as surrogate escapes (errors="surrogateescape"),
// which never raises, loses nothing, and goes back byte for byte when the
// script hands the str in again. GBK results (ToGBK) are bytes.
//
// Ownership: every wrapper holds one reference to its native object (all
// three are engine reference-counted objects). An element object does not
// keep its document alive; once the document is gone or has loaded another
// file the element wraps nothing and its lookups give None.
#include <cstring>
#include <string_view>
#include <vector>

#include "src/script/eobject/CoreTypes.h"
#include "src/script/wrap/Bind.h"
#include "src/text/UTF8String.h"
#include "src/text/XmlDocument.h"

using text::UTF8String;
using text::XmlDocument;
using text::XmlElement;

namespace {

// A parsed text argument: a view into a bytes object this holds, or into the
// str's own UTF-8 form.
struct TextArg {
  PyObject* owner = nullptr;  // owned: the bytes the view points into
  std::string_view view;
  TextArg() = default;
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() { Py_XDECREF(owner); }
  // Zero-terminated (bytes and the str's UTF-8 form both are).
  const char* c_str() const { return view.data(); }
};

// "O&" converter for TextArg: str or bytes, without zero bytes (as the "s"
// letter refuses them: the native side reads C strings).
int textArg(PyObject* o, void* out) {
  auto* arg = static_cast<TextArg*>(out);
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyUnicode_Check(o)) {
    data = PyUnicode_AsUTF8AndSize(o, &size);  // cached on the str, no copy
    if (!data) {
      // Lone surrogates: the escapes our own results use for raw bytes.
      PyErr_Clear();
      PyObject* raw = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
      if (!raw) return 0;
      arg->owner = raw;
      data = PyBytes_AS_STRING(raw);
      size = PyBytes_GET_SIZE(raw);
    }
  } else if (PyBytes_Check(o)) {
    Py_INCREF(o);
    arg->owner = o;
    data = PyBytes_AS_STRING(o);
    size = PyBytes_GET_SIZE(o);
  } else {
    PyErr_Format(PyExc_TypeError, "argument must be str or bytes, not %.100s", Py_TYPE(o)->tp_name);
    return 0;
  }
  if (std::memchr(data, 0, static_cast<size_t>(size))) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return 0;
  }
  arg->view = std::string_view(data, static_cast<size_t>(size));
  return 1;
}

PyObject* textResult(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}

// A C string of the library's, or None for null.
PyObject* textOrNone(const char* s) {
  if (!s) Py_RETURN_NONE;
  return textResult(s);
}

// ---- CUTF8String ---------------------------------------------------------

constexpr const char* U = "UTF8String";

PyObject* UTF8String_Length(PyObject* self, PyObject*) {
  RPG_SELF(UTF8String, U, "Length");
  return PyLong_FromSize_t(obj->length());
}

PyObject* UTF8String_CharAt(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "CharAt");
  unsigned int index;  // unsigned: -1 wraps to past the end, so the last character
  RPG_ARGS("I", &index);
  return textResult(obj->getCharAt(index));
}

PyObject* UTF8String_CharTuple(PyObject* self, PyObject*) {
  RPG_SELF(UTF8String, U, "CharTuple");
  std::vector<std::string> chars = obj->getCharTuple();
  PyObject* tuple = PyTuple_New(static_cast<Py_ssize_t>(chars.size()));
  if (!tuple) return nullptr;
  for (size_t i = 0; i < chars.size(); ++i) {
    PyObject* c = textResult(chars[i]);
    if (!c) {
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), c);
  }
  return tuple;
}

PyObject* UTF8String_GetSubString(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "GetSubString");
  int start, end;
  RPG_ARGS("ii", &start, &end);
  return textResult(obj->getSubString(start, end));
}

PyObject* UTF8String_GetString(PyObject* self, PyObject*) {
  RPG_SELF(UTF8String, U, "GetString");
  return textResult(obj->getString());
}

PyObject* UTF8String_InsertString(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "InsertString");
  TextArg s;
  unsigned int position;
  RPG_ARGS("O&I", textArg, &s, &position);
  obj->insertString(s.view, position);
  Py_RETURN_NONE;
}

PyObject* UTF8String_AppendString(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "AppendString");
  TextArg s;
  RPG_ARGS("O&", textArg, &s);
  obj->appendString(s.view);
  Py_RETURN_NONE;
}

PyObject* UTF8String_DeleteChars(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "DeleteChars");
  unsigned int start, count;
  RPG_ARGS("II", &start, &count);
  obj->deleteCharactersInRange(start, count);
  Py_RETURN_NONE;
}

PyObject* UTF8String_ToGBK(PyObject* self, PyObject*) {
  RPG_SELF(UTF8String, U, "ToGBK");
  std::string gbk = obj->toGBK();
  return PyBytes_FromStringAndSize(gbk.data(), static_cast<Py_ssize_t>(gbk.size()));
}

PyObject* UTF8String_HasChineseChar(PyObject* self, PyObject* args) {
  RPG_SELF(UTF8String, U, "HasChineseChar");
  unsigned char flag;
  RPG_ARGS("B", &flag);
  return wrap::yesNo(obj->hasChineseChar(flag));
}

PyMethodDef s_UTF8StringOwn[] = {
    RPG_METHOD("Length", UTF8String_Length, METH_NOARGS),               // int
    RPG_METHOD("CharAt", UTF8String_CharAt, METH_VARARGS),              // str
    RPG_METHOD("CharTuple", UTF8String_CharTuple, METH_NOARGS),         // tuple of str
    RPG_METHOD("GetSubString", UTF8String_GetSubString, METH_VARARGS),  // str
    RPG_METHOD("GetString", UTF8String_GetString, METH_NOARGS),         // str
    RPG_METHOD("InsertString", UTF8String_InsertString, METH_VARARGS),  // text: str or bytes
    RPG_METHOD("AppendString", UTF8String_AppendString, METH_VARARGS),  // text: str or bytes
    RPG_METHOD("DeleteChars", UTF8String_DeleteChars, METH_VARARGS),
    RPG_METHOD("ToGBK", UTF8String_ToGBK, METH_NOARGS),                     // bytes: extended GBK
    RPG_METHOD("HasChineseChar", UTF8String_HasChineseChar, METH_VARARGS),  // 0 or 1
};

int UTF8String_Init(PyObject* self, PyObject* args, PyObject*) {
  TextArg s;
  if (!PyArg_ParseTuple(args, "O&", textArg, &s)) return wrap::constructorError(U);
  return wrap::initLink(self, UTF8String::create(s.view));
}

// ---- CXmlDocument and CXmlElement -----------------------------------------

constexpr const char* D = "XmlDocument";
constexpr const char* E = "XmlElement";

PyObject* elementResult(XmlElement* element) {
  return wrap::wrapperFor(element, &PY_XmlElementType);
}

PyObject* XmlDocument_LoadFile(PyObject* self, PyObject* args) {
  RPG_SELF(XmlDocument, D, "LoadFile");
  TextArg path;
  RPG_ARGS("O&", textArg, &path);
  // 1 only for a document that parsed: a missing, empty or malformed file is
  // 0, so a script can tell it from an XML file it can walk.
  return wrap::yesNo(obj->loadFile(std::string(path.view)));
}

PyObject* XmlDocument_FirstChildElement(PyObject* self, PyObject* args) {
  RPG_SELF(XmlDocument, D, "FirstChildElement");
  TextArg name;
  RPG_ARGS("O&", textArg, &name);
  return elementResult(obj->firstChildElement(name.c_str()));
}

PyMethodDef s_XmlDocumentOwn[] = {
    RPG_METHOD("LoadFile", XmlDocument_LoadFile, METH_VARARGS),  // 0 or 1
    RPG_METHOD("FirstChildElement", XmlDocument_FirstChildElement,
               METH_VARARGS),  // CXmlElement or None
};

int XmlDocument_Init(PyObject* self, PyObject*, PyObject*) {
  auto* document = new XmlDocument();
  document->autorelease();
  return wrap::initLink(self, document);
}

PyObject* XmlElement_FirstChildElement(PyObject* self, PyObject* args) {
  RPG_SELF(XmlElement, E, "FirstChildElement");
  TextArg name;
  RPG_ARGS("O&", textArg, &name);
  return elementResult(obj->firstChildElement(name.c_str()));
}

PyObject* XmlElement_NextSiblingElement(PyObject* self, PyObject* args) {
  RPG_SELF(XmlElement, E, "NextSiblingElement");
  TextArg name;
  RPG_ARGS("O&", textArg, &name);
  return elementResult(obj->nextSiblingElement(name.c_str()));
}

PyObject* XmlElement_Attribute(PyObject* self, PyObject* args) {
  RPG_SELF(XmlElement, E, "Attribute");
  TextArg name;
  RPG_ARGS("O&", textArg, &name);
  return textOrNone(obj->attribute(name.c_str()));
}

PyObject* XmlElement_GetText(PyObject* self, PyObject*) {
  RPG_SELF(XmlElement, E, "GetText");
  return textOrNone(obj->getText());
}

PyMethodDef s_XmlElementOwn[] = {
    RPG_METHOD("FirstChildElement", XmlElement_FirstChildElement,
               METH_VARARGS),  // CXmlElement or None
    RPG_METHOD("NextSiblingElement", XmlElement_NextSiblingElement,
               METH_VARARGS),                                     // CXmlElement or None
    RPG_METHOD("Attribute", XmlElement_Attribute, METH_VARARGS),  // str (the file's bytes), or None
    RPG_METHOD("GetText", XmlElement_GetText, METH_NOARGS),       // str (the file's bytes), or None
};

// A script-made element wraps no element: its lookups give None.
int XmlElement_Init(PyObject* self, PyObject*, PyObject*) {
  return wrap::initLink(self, XmlElement::create());
}

}  // namespace

RPG_METHOD_LIST(XmlElement, Ref, s_XmlElementOwn)
RPG_CLASS(XmlElement, "CXmlElement", "XmlElement", 0, XmlElement_Init);
RPG_METHOD_LIST(XmlDocument, Ref, s_XmlDocumentOwn)
RPG_CLASS(XmlDocument, "CXmlDocument", "XmlDocument", 0, XmlDocument_Init);
RPG_METHOD_LIST(UTF8String, Ref, s_UTF8StringOwn)
RPG_CLASS(UTF8String, "CUTF8String", "UTF8String", 0, UTF8String_Init);
