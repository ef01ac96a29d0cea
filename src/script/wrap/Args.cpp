// Argument and result conversions.
#include "src/script/wrap/Args.h"

#include <cstring>

namespace wrap {
namespace {

// The str's UTF-8 form, escapes turned back into their bytes. New bytes
// object, or null with the encoder's exception set.
PyObject* encodeEscapes(PyObject* o) {
  // For example U+DCE9 becomes the single byte 0xE9. A surrogate outside the escape range, such as
  // U+D800, makes the encoder fail.
  return PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
}

}  // namespace

int TextArg::set(PyObject* o) {
  const char* data = nullptr;
  Py_ssize_t size = 0;
  if (PyUnicode_Check(o)) {
    // In this case the argument takes no reference to the str, so the caller must keep the str
    // alive as long as the view is used.
    data = PyUnicode_AsUTF8AndSize(o, &size);  // cached on the str, no copy
    if (!data) {
      // Strict UTF-8 refuses every surrogate, so this error may only mean that the str holds
      // escapes. It is cleared before the second attempt, whose own error is the one reported.
      PyErr_Clear();
      PyObject* raw = encodeEscapes(o);
      if (!raw) return 0;
      Py_XSETREF(owner_, raw);
      data = PyBytes_AS_STRING(raw);
      size = PyBytes_GET_SIZE(raw);
    }
  } else if (PyBytes_Check(o)) {
    Py_INCREF(o);
    Py_XSETREF(owner_, o);
    data = PyBytes_AS_STRING(o);
    size = PyBytes_GET_SIZE(o);
  } else {
    PyErr_Format(PyExc_TypeError, "argument must be str or bytes, not %.100s", Py_TYPE(o)->tp_name);
    return 0;
  }
  // The search covers the full size, so "ab", a zero byte and "c" are refused instead of reaching
  // a C string reader as "ab".
  if (std::memchr(data, 0, static_cast<size_t>(size))) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return 0;
  }
  view_ = std::string_view(data, static_cast<size_t>(size));
  return 1;
}

// Follows the "O&" convention: 1 for success, 0 with an exception set.
int textArg(PyObject* o, void* out) { return static_cast<TextArg*>(out)->set(o); }

int logTextArg(PyObject* o, void* out) {
  auto* text = static_cast<std::string*>(out);
  PyObject* raw = nullptr;
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size)) {
      text->assign(utf8, static_cast<size_t>(size));
    } else {
      PyErr_Clear();
      raw = encodeEscapes(o);
      if (!raw) {
        // A lone surrogate that no result of ours made: show it, never fail.
        PyErr_Clear();
        raw = PyUnicode_AsEncodedString(o, "utf-8", "backslashreplace");
        if (!raw) return 0;
      }
    }
  } else if (PyBytes_Check(o)) {
    raw = Py_NewRef(o);
  } else {
    PyErr_Format(PyExc_TypeError, "argument must be str, not %.50s", Py_TYPE(o)->tp_name);
    return 0;
  }
  // Null when the cached UTF-8 form was already copied above; otherwise this is an owned bytes
  // object, whichever branch made it.
  if (raw) {
    text->assign(PyBytes_AS_STRING(raw), static_cast<size_t>(PyBytes_GET_SIZE(raw)));
    Py_DECREF(raw);
  }
  // A zero byte would end the line in the log: write it as \x00.
  for (size_t at = text->find('\0'); at != std::string::npos; at = text->find('\0', at + 4)) {
    // One byte becomes four characters, and the search goes on behind them: in "a", zero, "b" the
    // hit is at 1 and the next search starts at 5, on "b".
    text->replace(at, 1, "\\x00");
  }
  return 1;
}

PyObject* textResult(std::string_view s) {
  // The reverse of encodeEscapes: a stray byte 0xE9 comes out as U+DCE9. The size is passed along,
  // so the view needs no terminator.
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
}

PyObject* textOrNone(const char* s) {
  if (!s) Py_RETURN_NONE;
  return textResult(s);
}

PyObject* bytesResult(std::string_view s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

void wrongKind(PyObject* arg, const char* what) {
  PyErr_Format(PyExc_TypeError, "argument must be %s, not %.100s", what, Py_TYPE(arg)->tp_name);
}

// Returning null lets a bound method raise and leave in one return statement.
PyObject* failArg(const char* method, const char* what) {
  PyErr_Format(PyExc_TypeError, "%s %s", method, what);
  return nullptr;
}

PyObject* failRequired(const char* method, const char* what) {
  PyErr_Format(PyExc_TypeError, "%s needs %s that exists, not None or an empty wrapper", method,
               what);
  return nullptr;
}

bool readNumbers(PyObject* seq, float* out, Py_ssize_t count, const char* what) {
  // Beyond the type check this makes the PySequence_Fast macros below valid, since they read the
  // tuple or list directly.
  if (!PyTuple_Check(seq) && !PyList_Check(seq)) {
    PyErr_Format(PyExc_TypeError, "%s must be a tuple or list of %zd numbers, not %.100s", what,
                 count, Py_TYPE(seq)->tp_name);
    return false;
  }
  if (PySequence_Fast_GET_SIZE(seq) != count) {
    PyErr_Format(PyExc_TypeError, "%s must hold %zd numbers, not %zd", what, count,
                 PySequence_Fast_GET_SIZE(seq));
    return false;
  }
  PyObject** items = PySequence_Fast_ITEMS(seq);
  for (Py_ssize_t i = 0; i < count; ++i) {
    double v = PyFloat_AsDouble(items[i]);
    // -1.0 is also a legal value, so only a pending exception marks a failure. Numbers before the
    // bad item are already written: (1, 2, "x") fills out[0] and out[1], then fails.
    if (v == -1.0 && PyErr_Occurred()) return false;
    out[i] = static_cast<float>(v);
  }
  return true;
}

PyObject* floatTuple(const float* values, Py_ssize_t count) {
  PyObject* tuple = PyTuple_New(count);
  if (!tuple) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* v = PyFloat_FromDouble(values[i]);
    if (!v) {
      // Releases the floats stored so far along with the tuple; the remaining slots are still
      // null.
      Py_DECREF(tuple);
      return nullptr;
    }
    PyTuple_SET_ITEM(tuple, i, v);
  }
  return tuple;
}

}  // namespace wrap
