// The packet codec on script values.
#include "src/net/bind/PacketScript.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rpgcore {
namespace {

// The text stays until the next fail(): neither a success nor a full writer clears it. Ask
// PackFailedForRoom() first and read the text only when that is false, as LuaSendMsg does.
char g_packError[1024] = "";
bool g_packRoom = false;

bool fail(const char* text) {
  std::snprintf(g_packError, sizeof g_packError, "%s", text);
  g_packRoom = false;
  return false;
}

// A push that did not fit: no text, as a full writer always was.
bool full() {
  g_packRoom = true;
  return false;
}

// A float toward zero, saturated where the plain conversion would be undefined.
int32_t toInt32(double d) {
  // NaN goes first because it fails both comparisons below and would reach the cast. In range the
  // cast drops the fraction: -3.9 gives -3.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

uint64_t toUInt64(double d) {
  if (std::isnan(d) || d <= 0) return 0;
  // As a double this literal rounds up to 2^64, so the test catches the first value the cast could
  // not hold. Negative numbers and NaN have already become 0.
  if (d >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// An int as its 64 bits: the signed range and the unsigned one both fit.
bool intBits(PyObject* v, uint64_t* bits) {
  int overflow = 0;
  // A value out of range sets overflow to 1 or -1 and raises nothing. With overflow 0, a result of
  // -1 is either a real -1 or an error, hence the PyErr_Occurred test.
  long long s = PyLong_AsLongLongAndOverflow(v, &overflow);
  if (!overflow) {
    if (s == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    *bits = static_cast<uint64_t>(s);
    return true;
  }
  // Below -2^63 no 64-bit form exists. Above the signed range the unsigned read takes 2^63 to
  // 2^64-1; 2^64 raises there and is refused.
  if (overflow < 0) return false;
  unsigned long long u = PyLong_AsUnsignedLongLong(v);
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  *bits = u;
  return true;
}

// The width a format integer names; 0 for anything that is no width.
long widthOf(PyObject* format) {
  // A real -1 passes through, as packList needs it for its record marker. An integer too large for
  // a long becomes 0, so it is never taken for that marker.
  long w = PyLong_AsLong(format);
  if (w == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return 0;
  }
  return w;
}

// The format's value is the width and the data supplies the number. An int keeps only its low
// bits: 300 at width 1 is pushed as 44, -1 at width 2 as 0xFFFF.
bool packInt(PyObject* data, PyObject* format, CPacketPush& w) {
  const long width = widthOf(format);
  uint64_t bits = 0;
  if (PyLong_CheckExact(data) || PyLong_Check(data)) {
    if (!intBits(data, &bits)) return fail("fail to pack int format data");
  } else if (PyFloat_Check(data)) {
    const double d = PyFloat_AS_DOUBLE(data);
    // Widths 2 and 4 keep a float's sign, the others clamp it at zero: -1.5 becomes 0xFFFF at
    // width 2 but 0 at width 8.
    bits = (width == 2 || width == 4) ? static_cast<uint64_t>(static_cast<int64_t>(toInt32(d)))
                                      : toUInt64(d);
  } else {
    return fail("fail to pack int format data");
  }
  int r;
  switch (width) {
    case 1:
      r = w.PushUChar(static_cast<uint8_t>(bits));
      break;
    case 2:
      r = w.PushShort(static_cast<uint16_t>(bits));
      break;
    case 4:
      r = w.PushInt(static_cast<uint32_t>(bits));
      break;
    case 8:
      r = w.PushInt64(bits);
      break;
    default:
      return fail("fail to pack int format data");
  }
  return r < 0 ? full() : true;
}

bool packFloat(PyObject* data, PyObject* format, CPacketPush& w) {
  const double width = PyFloat_AS_DOUBLE(format);
  double d;
  if (PyFloat_Check(data)) {
    d = PyFloat_AS_DOUBLE(data);
  } else if (PyLong_Check(data)) {
    // An int too large for a double raises here; the exception is cleared and the value refused.
    d = PyLong_AsDouble(data);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return fail("fail to pack float format data");
    }
  } else {
    return fail("fail to pack float format data");
  }
  int r;
  if (width == 4.0) {
    r = w.PushFloat(static_cast<float>(d));
  } else if (width == 8.0) {
    r = w.PushDouble(d);
  } else {
    return fail("fail to pack float format data");
  }
  return r < 0 ? full() : true;
}

// Only the format's type led here; its content plays no part, so the format string can hold
// anything.
bool packString(PyObject* data, CPacketPush& w) {
  const char* bytes = nullptr;
  Py_ssize_t n = 0;
  PyObject* encoded = nullptr;
  if (PyBytes_CheckExact(data) || PyBytes_Check(data)) {
    bytes = PyBytes_AS_STRING(data);
    n = PyBytes_GET_SIZE(data);
  } else if (PyByteArray_Check(data)) {
    bytes = PyByteArray_AS_STRING(data);
    n = PyByteArray_GET_SIZE(data);
  } else if (PyUnicode_Check(data)) {
    // surrogateescape turns the lone surrogates U+DC80 to U+DCFF back into the raw bytes 0x80 to
    // 0xFF, so text decoded that way packs to its original bytes.
    encoded = PyUnicode_AsEncodedString(data, "utf-8", "surrogateescape");
    if (!encoded) {
      PyErr_Clear();
      return fail("fail to pack string format data: the text does not encode as UTF-8");
    }
    bytes = PyBytes_AS_STRING(encoded);
    n = PyBytes_GET_SIZE(encoded);
  } else {
    return fail("fail to pack string format data: format is string, but data is not a string");
  }
  const int r = w.PushStr(bytes, static_cast<int64_t>(n));
  // Released only after the push, because bytes points into this object.
  Py_XDECREF(encoded);
  if (r >= 0) return true;
  // A negative push result does not say why it failed; the length tells an oversized string from a
  // full writer.
  if (n > kMaxPushedString)
    return fail("fail to pack string format data: longer than 16777216 bytes");
  return full();
}

bool pack(PyObject* data, PyObject* format, CPacketPush& w, int depth);

// The PySequence_Fast macros read a list or tuple without checking type or bounds. Both callers
// have matched the two types and lengths first.
bool packItems(PyObject* data, PyObject* format, CPacketPush& w, int depth) {
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(format);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (!pack(PySequence_Fast_GET_ITEM(data, i), PySequence_Fast_GET_ITEM(format, i), w, depth + 1))
      return false;
  }
  return true;
}

bool packList(PyObject* data, PyObject* format, CPacketPush& w, int depth) {
  if (!PyList_Check(data)) return fail("format is a list, but data is not a list");
  const Py_ssize_t n = PyList_GET_SIZE(format);
  // An empty format accepts a list of any length and writes nothing; it must also leave before
  // item 0 is read.
  if (n == 0) return true;
  PyObject* first = PyList_GET_ITEM(format, 0);
  // Format [-1, (4, 2)] with data [(7, 1), (8, 2)] pushes the count 2, then 7 at width 4 and 1 at
  // width 2, then 8 and 2 likewise. Anywhere but first in a list, -1 is an unknown width and
  // packInt refuses it.
  if (PyLong_Check(first) && widthOf(first) == -1) {
    // A record list: a count byte, then that many records.
    const Py_ssize_t count = PyList_GET_SIZE(data);
    if (count > 255)
      return fail("count of multi-record data list does not fit in one byte (over 255)");
    if (w.PushUChar(static_cast<uint8_t>(count)) < 0) return full();
    // With no records the record format is not looked at, so [-1] alone is enough for empty data.
    if (count == 0) return true;
    PyObject* record = n >= 2 ? PyList_GET_ITEM(format, 1) : nullptr;
    if (!record || !PyTuple_Check(record))
      return fail("element in multi-record format list is not a tuple or format element is null");
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* item = PyList_GET_ITEM(data, i);
      if (!item || !PyTuple_Check(item))
        return fail("element in multi-record data list is not a tuple or data element is null");
      if (!pack(item, record, w, depth + 1)) return false;
    }
    return true;
  }
  if (PyList_GET_SIZE(data) != n)
    return fail("length of format list is defferent with data list's");
  return packItems(data, format, w, depth);
}

bool packTuple(PyObject* data, PyObject* format, CPacketPush& w, int depth) {
  if (!PyTuple_Check(data)) return fail("format is a tuple but data is not a tuple");
  if (PyTuple_GET_SIZE(data) != PyTuple_GET_SIZE(format))
    return fail("length of format tuple is defferent with data tuple's");
  return packItems(data, format, w, depth);
}

bool pack(PyObject* data, PyObject* format, CPacketPush& w, int depth) {
  if (!data || !format) return fail("invalid paramters, data or format is null");
  // Each nested list, tuple or record adds one level. The limit also ends the recursion for a list
  // that contains itself.
  if (depth >= kMaxCodecDepth) return fail("format nested deeper than 100 levels");
  // The exact types first: they are what formats are made of.
  PyTypeObject* t = Py_TYPE(format);
  if (t == &PyLong_Type) return packInt(data, format, w);
  if (t == &PyUnicode_Type || t == &PyBytes_Type) return packString(data, w);
  if (t == &PyList_Type) return packList(data, format, w, depth);
  if (t == &PyTuple_Type) return packTuple(data, format, w, depth);
  if (t == &PyFloat_Type) return packFloat(data, format, w);
  if (PyLong_Check(format)) return packInt(data, format, w);  // bool and other int kinds
  if (PyFloat_Check(format)) return packFloat(data, format, w);
  if (PyUnicode_Check(format) || PyBytes_Check(format)) return packString(data, w);
  if (PyList_Check(format)) return packList(data, format, w, depth);
  if (PyTuple_Check(format)) return packTuple(data, format, w, depth);
  // None as a format, for example, skips its data item and still counts as success.
  return true;  // any other format writes nothing
}

// Script values for the decoders (PacketCodec.h).
struct PyBuilder {
  using Value = PyObject*;
  // Each value made here is a new reference, or null with an exception set, and the decoder owns
  // it until it hands it on or drops it.
  Value none() { return Py_NewRef(Py_None); }
  Value integer(int64_t v) { return PyLong_FromLongLong(v); }
  Value unsignedInteger(uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
  Value real(double v) { return PyFloat_FromDouble(v); }
  Value bytes(const uint8_t* p, size_t n) {
    return PyBytes_FromStringAndSize(n ? reinterpret_cast<const char*>(p) : "",
                                     static_cast<Py_ssize_t>(n));
  }
  Value list(size_t n) { return PyList_New(static_cast<Py_ssize_t>(n)); }
  Value tuple(size_t n) { return PyTuple_New(static_cast<Py_ssize_t>(n)); }
  Value dict() { return PyDict_New(); }
  // Takes over the reference to item. The macros check no bounds and release no earlier item, so
  // fill each slot once, in a fresh sequence.
  void setItem(Value& seq, size_t i, Value item) {
    if (PyList_CheckExact(seq)) {
      PyList_SET_ITEM(seq, static_cast<Py_ssize_t>(i), item);
    } else {
      PyTuple_SET_ITEM(seq, static_cast<Py_ssize_t>(i), item);
    }
  }
  // Unlike the sequence macros, PyDict_SetItem takes references of its own, so both of ours are
  // released whether it succeeds or not. A repeated key replaces the earlier entry.
  bool setEntry(Value& d, Value key, Value item) {
    const int r = PyDict_SetItem(d, key, item);
    Py_DECREF(key);
    Py_DECREF(item);
    if (r < 0) PyErr_Clear();  // an unhashable key: the data is refused
    return r == 0;
  }
  void drop(Value& v) { Py_CLEAR(v); }
  bool isNull(const Value& v) { return v == nullptr; }
};

// Format values as the decoder reads them.
struct PyFormat {
  using Node = PyObject*;
  // Tests types in the same terms as pack(), so one format means the same in both directions; a
  // bool counts as an integer in each.
  FormatKind kind(Node f) {
    PyTypeObject* t = Py_TYPE(f);
    if (t == &PyLong_Type) return FormatKind::Integer;
    if (t == &PyUnicode_Type || t == &PyBytes_Type) return FormatKind::String;
    if (t == &PyList_Type) return FormatKind::List;
    if (t == &PyTuple_Type) return FormatKind::Tuple;
    if (t == &PyFloat_Type) return FormatKind::Real;
    if (PyLong_Check(f)) return FormatKind::Integer;
    if (PyFloat_Check(f)) return FormatKind::Real;
    if (PyUnicode_Check(f) || PyBytes_Check(f)) return FormatKind::String;
    if (PyList_Check(f)) return FormatKind::List;
    if (PyTuple_Check(f)) return FormatKind::Tuple;
    return FormatKind::Other;
  }
  int64_t integer(Node f) { return widthOf(f); }
  double real(Node f) { return PyFloat_AS_DOUBLE(f); }
  size_t size(Node f) { return static_cast<size_t>(PySequence_Fast_GET_SIZE(f)); }
  // Gives a borrowed reference, so the format must stay alive throughout the decode. Like size(),
  // it is valid only for a list or tuple.
  Node at(Node f, size_t i) { return PySequence_Fast_GET_ITEM(f, static_cast<Py_ssize_t>(i)); }
};

// A decoder's null result leaves no exception but a memory error.
PyObject* settled(PyObject* v) {
  // Afterwards null without an exception means the data was refused, and null with one means
  // memory ran out. LuaMarshalLoads relies on this to decide whether to raise its ValueError.
  if (!v && PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_MemoryError)) PyErr_Clear();
  return v;
}

}  // namespace

// Takes any kind of format at the top level. After a failure the items already pushed remain in
// the writer, so its content must not be sent.
bool PyPack(PyObject* data, PyObject* format, CPacketPush& writer) {
  g_packRoom = false;
  return pack(data, format, writer, 0);
}

bool PacketWithFormatList(PyObject* data, PyObject* format, CPacketPush& writer) {
  if (!data || !format || !PyList_Check(data) || !PyList_Check(format))
    return fail("format and data must be lists");
  // Reset so that PackFailedForRoom() speaks of this call; the early return above resets it
  // through fail().
  g_packRoom = false;
  return pack(data, format, writer, 0);
}

PyObject* PyUnPack(PyObject* format, CPacketPop& reader) {
  PyFormat f;
  PyBuilder b;
  return settled(rpgcore::PyUnPack(f, format, reader, b));
}

// Refused data and a format that is no list both give None; only a memory error comes back as null
// with the exception set.
PyObject* UnPackWithFormatList(PyObject* format, CPacketPop& reader) {
  if (!format || !PyList_Check(format)) Py_RETURN_NONE;
  PyObject* v = PyUnPack(format, reader);
  if (v) return v;
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// No format is needed, since the tags in the data say what follows.
PyObject* UnPackMarshalLoads(CPacketPop& reader) {
  PyBuilder b;
  return settled(rpgcore::UnPackMarshalLoads(reader, b));
}

// Points at the shared buffer, which the next failure overwrites; copy the text to keep it.
const char* GetPackError() { return g_packError; }

bool PackFailedForRoom() { return g_packRoom; }

}  // namespace rpgcore
