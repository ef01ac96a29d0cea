// Argument and result conversions shared by every bound class and module.
//
// Text in: a text argument is a str (taken as its UTF-8 form) or, as scripts
// written for byte strings pass it, bytes (taken as they stand). A str that
// holds surrogate escapes (U+DC80..U+DCFF, what our own results use for raw
// bytes) goes back to those bytes, so a result handed in again is byte for
// byte what the native side gave out. Embedded zero bytes are refused with
// the interpreter's own ValueError ("embedded null character"), as the "s"
// letter does: the native side reads C strings.
//
// Text out: text results are str; bytes that are not UTF-8 (a bytes argument
// with a broken tail, an XML file saved in GBK) come back as surrogate
// escapes, which never raises and loses nothing. Results that are not text
// (GBK, payloads) are bytes.
//
// Objects in: an object argument is a wrapper. None, and a wrapper whose
// engine object has gone, count as "no object" (null); a live wrapper of the
// wrong kind, or any other script object, raises TypeError. The engine object
// is taken with a checked cast, so a stale or foreign object is never touched.
//
// Frame-loop thread, interpreter lock held.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "src/script/wrap/Wrapper.h"

namespace wrap {

// A parsed text argument: a view into a bytes object it holds, or into the
// str's own cached UTF-8 form. Always zero-terminated.
class TextArg {
 public:
  TextArg() = default;
  TextArg(const TextArg&) = delete;
  TextArg& operator=(const TextArg&) = delete;
  ~TextArg() { Py_XDECREF(owner_); }

  std::string_view view() const { return view_; }
  const char* c_str() const { return view_.data() ? view_.data() : ""; }
  std::string str() const { return std::string(view_); }

  // Fills the argument from `o`; 0 with an exception set when it is neither
  // str nor bytes, holds a zero byte, or a surrogate that is not an escape.
  int set(PyObject* o);

 private:
  PyObject* owner_ = nullptr;  // owned: the bytes the view points into
  std::string_view view_;
};

// "O&" converter filling a TextArg (see above).
int textArg(PyObject* o, void* out);

// A zero-terminated text parameter: what a bound method asks for when it
// passes the text on as a C string.
struct CText {
  const char* c_str;
};

// Text for the log: as TextArg, but never fails on content. A surrogate that
// is not an escape is written as its \uXXXX form, a zero byte as \x00 (the
// log is line text; a C string would end there). Fails only for an object
// that is neither str nor bytes.
int logTextArg(PyObject* o, void* out);  // "O&" converter filling a std::string

// Text results: str from UTF-8, bytes that are not UTF-8 as surrogate escapes.
PyObject* textResult(std::string_view s);
// A C string of the library's, or None for null.
PyObject* textOrNone(const char* s);
// Bytes results (GBK text, payloads).
PyObject* bytesResult(std::string_view s);
// Yes/no results: the integers 0 and 1.
inline PyObject* yesNo(bool v) { return PyLong_FromLong(v ? 1 : 0); }

// How a type of engine object is named in argument errors ("a node").
// Specialised beside each class that methods take as an argument.
template <class T>
inline constexpr const char* kArgName = nullptr;

// Raises TypeError "argument must be <what>, not <type>".
void wrongKind(PyObject* arg, const char* what);

// The engine object an argument stands for, checked (see the head of this
// file). False with TypeError set for a wrong kind.
template <class T>
inline bool argAs(PyObject* arg, T** out, const char* what) {
  *out = nullptr;
  if (arg == Py_None) return true;
  if (!IsRefObject(arg)) {
    wrongKind(arg, what);
    return false;
  }
  engine::Ref* ref = reinterpret_cast<PY_RefBase*>(arg)->object;
  if (!ref) return true;
  T* typed = dynamic_cast<T*>(ref);
  if (!typed) {
    wrongKind(arg, what);
    return false;
  }
  *out = typed;
  return true;
}

// A required object argument: a method whose row takes Required<T> fails with
// TypeError "<Method> needs <what> that exists, not None or an empty wrapper"
// when the argument counts as no object.
template <class T>
struct Required {
  T* object;
  T* operator->() const { return object; }
  operator T*() const { return object; }
};

// Raises TypeError "<method> <what>" and returns null.
PyObject* failArg(const char* method, const char* what);
// The TypeError of a missing required object; returns null.
PyObject* failRequired(const char* method, const char* what);

// A sequence (tuple or list) of exactly `count` numbers into `out`. False
// with TypeError set otherwise.
bool readNumbers(PyObject* seq, float* out, Py_ssize_t count, const char* what);
// A tuple of floats.
PyObject* floatTuple(const float* values, Py_ssize_t count);

}  // namespace wrap
