// The packet codec on script values, as the game's scripts use it: every
// format value and list form packed and unpacked, the failures with their
// texts, the tagged decoder, and the same layouts beside Python's struct.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "src/net/Frames.h"
#include "src/net/bind/ENet.h"
#include "src/net/bind/PacketScript.h"
#include "src/script/Python.h"
#include "src/script/ScriptModules.h"
#include "tests/support/Interpreter.h"

using namespace rpgcore;

namespace {

// A script value from an expression (new reference); the test fails on error.
PyObject* eval(const std::string& expr) {
  // A fresh dictionary per call keeps expressions apart; __builtins__ is put in so that names such
  // as float and bytearray resolve.
  PyObject* globals = PyDict_New();
  PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
  PyObject* v = PyRun_String(expr.c_str(), Py_eval_input, globals, globals);
  Py_DECREF(globals);
  if (!v) {
    PyErr_Print();
    ADD_FAILURE() << "cannot evaluate " << expr;
  }
  return v;
}

std::string repr(PyObject* v) {
  if (!v) return "<null>";
  PyObject* r = PyObject_Repr(v);
  std::string s = r ? PyUnicode_AsUTF8(r) : "<repr failed>";
  Py_XDECREF(r);
  return s;
}

std::string hexOf(const uint8_t* p, int n) {
  std::string s;
  char t[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(t, sizeof t, "%02X", p[i]);
    s += (i ? " " : "") + std::string(t);
  }
  return s;
}

std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// The bytes data packs to under format, or "fail: TEXT".
std::string pack(const std::string& data, const std::string& format, int capacity = kMaxPayload) {
  PyObject* d = eval(data);
  PyObject* f = eval(format);
  std::vector<uint8_t> area(static_cast<size_t>(capacity));
  CPacketPush w(area.data(), capacity);
  const bool ok = d && f && PyPack(d, f, w);
  Py_XDECREF(d);
  Py_XDECREF(f);
  // Running out of room leaves no text, so that case is asked about first and shown by a marker of
  // its own.
  if (!ok) return std::string("fail: ") + (PackFailedForRoom() ? "<full>" : GetPackError());
  return hexOf(area.data(), w.GetLength());
}

std::string unpack(const std::string& format, const std::string& hex) {
  PyObject* f = eval(format);
  std::vector<uint8_t> b = bytesOf(hex);
  CPacketPop in;
  in.Init(b.data(), static_cast<int>(b.size()));
  PyObject* v = f ? PyUnPack(f, in) : nullptr;
  Py_XDECREF(f);
  // A failed unpack returns null without raising, so a Python error here fails the test. It is
  // cleared so that the next case does not meet it.
  EXPECT_FALSE(PyErr_Occurred()) << format << " " << hex;
  PyErr_Clear();
  std::string s = v ? repr(v) : "<fail>";
  Py_XDECREF(v);
  return s;
}

class CodecScript : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::startInterpreter(true);
    PyObject* modules = PyImport_GetModuleDict();
    // The module table belongs to the interpreter, not to this suite, so ENet is registered just
    // if it is not there yet.
    if (!PyDict_GetItemString(modules, "ENet")) {
      ASSERT_TRUE(Python::RegisterModule("ENet", ENetInit));
    }
  }
};

}  // namespace

TEST_F(CodecScript, PacksEveryFormValue) {
  // A format number is a width in bytes: an integer for integers, a float for floats. Integers go
  // out high byte first, floats low byte first: 1.5 ends in F8 3F. 's' writes a 4-byte length and
  // then the text. [-1, (1, 2)] writes a count byte and then the records, so (1, 2), (3, 4) give
  // 02, 01 00 02, 03 00 04.
  struct Case {
    const char* data;
    const char* format;
    const char* bytes;
  } cases[] = {
      {"[1, b'ab']", "[4, 's']", "00 00 00 01 00 00 00 02 61 62"},
      {"[1, 'ab']", "[4, 's']", "00 00 00 01 00 00 00 02 61 62"},  // str goes out as UTF-8
      {"['é']", "['s']", "00 00 00 02 C3 A9"},
      {"['\\udcff']", "['s']", "00 00 00 01 FF"},  // a surrogate escape is its byte
      {"[bytearray(b'z')]", "[b's']", "00 00 00 01 7A"},
      {"[b'']", "['s']", "00 00 00 00"},
      {"[(1, 2), (3, 4)]", "[-1, (1, 2)]", "02 01 00 02 03 00 04"},
      {"[]", "[-1, (1, 2)]", "00"},
      {"1.5", "8.0", "00 00 00 00 00 00 F8 3F"},
      {"1", "8", "00 00 00 00 00 00 00 01"},
      {"-1", "8", "FF FF FF FF FF FF FF FF"},
      {"2**64 - 1", "8", "FF FF FF FF FF FF FF FF"},  // an unsigned id comes back as it went
      {"(70000,)", "(2,)", "11 70"},                  // cut to 16 bits
      {"True", "1", "01"},
      {"300", "1", "2C"},
      {"2", "4.0", "00 00 00 40"},
      {"[None, 7]", "[None, 4]", "00 00 00 07"},  // a None format writes nothing
      {"{}", "{}", ""},
      {"[[1, [2]], ()]", "[[1, [2]], ()]", "01 00 02"},
      {"[]", "[]", ""},
  };
  // Integers too wide for these narrow fields lose the high bits: 70000 is 0x11170 and keeps 11
  // 70; 300 is 0x12C and keeps 2C. Width 8 instead fails outside its range, as the failure cases
  // show.
  for (const Case& c : cases)
    EXPECT_EQ(pack(c.data, c.format), c.bytes) << c.data << " / " << c.format;
}

TEST_F(CodecScript, FloatsBecomeIntegersTowardZeroAndSaturate) {
  // At width 4 a value too large stops at the signed 32-bit limits, 7F FF FF FF or 80 00 00 00. At
  // width 2, 70000.0 is not held at a 16-bit limit but cut to 11 70 like the integer. Widths 1 and
  // 8 turn the negative cases into 0 and the oversized ones into FF bytes.
  struct Case {
    const char* data;
    const char* format;
    const char* bytes;
  } cases[] = {
      {"3.9", "4", "00 00 00 03"},
      {"-3.9", "4", "FF FF FF FD"},
      {"1e20", "4", "7F FF FF FF"},
      {"-1e20", "4", "80 00 00 00"},
      {"float('nan')", "4", "00 00 00 00"},
      {"70000.0", "2", "11 70"},
      {"-5.0", "1", "00"},  // widths 1 and 8 take unsigned values
      {"1e30", "8", "FF FF FF FF FF FF FF FF"},
      {"float('inf')", "1", "FF"},
      {"float('-inf')", "8", "00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pack(c.data, c.format), c.bytes) << c.data << " / " << c.format;
}

TEST_F(CodecScript, PackingFailuresSayWhy) {
  // Width 8 takes -2**63 to 2**64 - 1, so the cases lie one step outside at both ends. The texts
  // must match letter for letter, and lists and tuples do not stand in for each other.
  struct Case {
    const char* data;
    const char* format;
    const char* text;
  } cases[] = {
      {"1", "3", "fail to pack int format data"},
      {"'1'", "4", "fail to pack int format data"},
      {"2**64", "8", "fail to pack int format data"},
      {"-2**63 - 1", "8", "fail to pack int format data"},
      {"[1]", "[4, 4]", "length of format list is defferent with data list's"},
      {"(1,)", "[4]", "format is a list, but data is not a list"},
      {"[1]", "(4,)", "format is a tuple but data is not a tuple"},
      {"(1, 2)", "(4,)", "length of format tuple is defferent with data tuple's"},
      {"[1]", "['s']",
       "fail to pack string format data: format is string, but data is not a string"},
      {"1", "2.0", "fail to pack float format data"},
      {"'x'", "8.0", "fail to pack float format data"},
      {"[(1,)]", "[-1]",
       "element in multi-record format list is not a tuple or format element is null"},
      {"[(1,)]", "[-1, [1]]",
       "element in multi-record format list is not a tuple or format element is null"},
      {"[[1]]", "[-1, (1,)]",
       "element in multi-record data list is not a tuple or data element is null"},
      {"[(1,)] * 256", "[-1, (1,)]",
       "count of multi-record data list does not fit in one byte (over 255)"},
      {"['\\ud800']", "['s']",
       "fail to pack string format data: the text does not encode as UTF-8"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pack(c.data, c.format), std::string("fail: ") + c.text)
        << c.data << " / " << c.format;
  EXPECT_EQ(pack("[(1,)] * 255", "[-1, (1,)]").substr(0, 5), "FF 01") << "255 records still fit";
  // A format that holds itself stops at the nesting limit.
  PyObject* f = eval("[4]");
  // f becomes [4, f]. Against [1, []] the inner step compares a format of 2 with data of 0, so it
  // ends on the length text before depth matters.
  PyList_Append(f, f);
  PyObject* d = eval("[1, []]");
  std::vector<uint8_t> area(kMaxPayload);
  CPacketPush w(area.data(), kMaxPayload);
  EXPECT_FALSE(PyPack(d, f, w));
  EXPECT_STREQ(GetPackError(), "length of format list is defferent with data list's");
  PyObject* deep = eval("[[[[[[[[[[1]]]]]]]]]]");
  PyObject* deepData = eval("[[[[[[[[[[1]]]]]]]]]]");
  EXPECT_TRUE(PyPack(deepData, deep, w));
  PyList_SetSlice(f, 0, 1, nullptr);  // f = [f]
  // The data holds itself as well, so format and data both have one element at any depth and just
  // the 100-level limit can end the descent.
  PyObject* selfData = eval("[]");
  PyList_Append(selfData, selfData);
  EXPECT_FALSE(PyPack(selfData, f, w));
  EXPECT_STREQ(GetPackError(), "format nested deeper than 100 levels");
  // Emptying the lists breaks the cycles; otherwise each would keep a reference to itself and the
  // releases below would not free it.
  PyList_SetSlice(f, 0, PyList_GET_SIZE(f), nullptr);
  PyList_SetSlice(selfData, 0, PyList_GET_SIZE(selfData), nullptr);
  for (PyObject* o : {f, d, deep, deepData, selfData}) Py_DECREF(o);
}

TEST_F(CodecScript, AFullWriterFailsWithoutAText) {
  EXPECT_EQ(pack("[1, 2]", "[4, 4]", 6), "fail: <full>");
  EXPECT_EQ(pack("[b'abc']", "['s']", 6), "fail: <full>");
  EXPECT_EQ(pack("[1] * 319", "[4] * 319"), "fail: <full>") << "1276 bytes do not fit";
  // 318 fields of 4 bytes are 1272 bytes; in hex that is 3 characters a byte less the missing last
  // space, 318 * 12 - 1 = 3815.
  EXPECT_EQ(pack("[1] * 318", "[4] * 318").size(), 318u * 12 - 1) << "1272 bytes do";
}

TEST_F(CodecScript, UnpacksEveryFormValue) {
  // Signs depend on the width: 2 and 4 read as signed, 1 and 8 as unsigned, so FF is 255 but FF FF
  // is -1. Strings come back as bytes, even those packed from str.
  struct Case {
    const char* format;
    const char* bytes;
    const char* value;
  } cases[] = {
      {"1", "FF", "255"},
      {"2", "FF FF", "-1"},
      {"4", "80 00 00 00", "-2147483648"},
      {"8", "FF FF FF FF FF FF FF FF", "18446744073709551615"},
      {"4.0", "00 00 C0 3F", "1.5"},
      {"8.0", "00 00 00 00 00 00 F8 3F", "1.5"},
      {"'s'", "00 00 00 02 61 62", "b'ab'"},
      {"[4, 's']", "00 00 00 01 00 00 00 02 61 62", "[1, b'ab']"},
      {"[-1, (1, 2)]", "02 01 00 02 03 00 04", "[(1, 2), (3, 4)]"},
      {"(1, [2, 2])", "05 00 01 FF FF", "(5, [1, -1])"},
      {"[]", "", "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(unpack(c.format, c.bytes), c.value) << c.format;
  // 3 and 2.5 are no known widths. None and {} pack without writing but cannot be unpacked. The
  // last two run out of data: a string that claims 5 bytes and has 1, and a second integer that is
  // not there.
  const char* bad[][2] = {
      {"3", "00 00 00"},         {"None", "00"},           {"{}", "00"}, {"2.5", "00"},
      {"'s'", "00 00 00 05 41"}, {"[4, 4]", "00 00 00 01"}};
  for (const auto& b : bad) EXPECT_EQ(unpack(b[0], b[1]), "<fail>") << b[0];

  PyObject* notList = eval("(4,)");
  std::vector<uint8_t> four = bytesOf("00 00 00 07");
  CPacketPop in;
  in.Init(four.data(), 4);
  // PyUnPack reads tuple formats too, as the (1, [2, 2]) case shows; this function answers None
  // for one, and not null.
  PyObject* v = UnPackWithFormatList(notList, in);
  EXPECT_EQ(v, Py_None) << "only a list format is read";
  Py_XDECREF(v);
  Py_DECREF(notList);
}

TEST_F(CodecScript, LuaMarshalLoadsDecodesTaggedBytesAndRaisesOnBadOnes) {
  PyObject* m = PyImport_ImportModule("ENet");
  ASSERT_NE(m, nullptr);
  PyObject* ns = PyDict_New();
  PyDict_SetItemString(ns, "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(ns, "ENet", m);
  // The first input is tag [ with a count of 2, i with 7, and s with length 1 and A. In the
  // second, { opens a dictionary, i with 1 is the key, 0 is None and a zero byte ends it. The bad
  // ones are empty, a lone zero byte, a list claiming 0x7FFFFFFF elements with none behind it, and
  // 200 nested lists, well formed but too deep.
  const char* checks =
      "r = []\n"
      "r.append(ENet.LuaMarshalLoads(b'"
      "\\x5b\\x00\\x00\\x00\\x02\\x69\\x00\\x00\\x00\\x07\\x73\\x00\\x00\\x00\\x01\\x41'))\n"
      "r.append(ENet.LuaMarshalLoads(b'{i\\x00\\x00\\x00\\x010\\x00'))\n"
      "r.append(ENet.LuaMarshalLoads('T'))\n"
      "for bad in (b'', b'\\x00', b'[' + b'\\x7f\\xff\\xff\\xff', b'[\\x00\\x00\\x00\\x01' * 200 + "
      "b'0'):\n"
      "    try:\n"
      "        ENet.LuaMarshalLoads(bad)\n"
      "        r.append('no error')\n"
      "    except ValueError as e:\n"
      "        r.append(str(e))\n";
  PyObject* run = PyRun_String(checks, Py_file_input, ns, ns);
  if (!run) PyErr_Print();
  ASSERT_NE(run, nullptr);
  Py_DECREF(run);
  EXPECT_EQ(
      repr(PyDict_GetItemString(ns, "r")),
      "[[7, b'A'], {1: None}, 1, 'LuaMarshalLoads: the data is no tagged value', "
      "'LuaMarshalLoads: the data is no tagged value', 'LuaMarshalLoads: the data is no tagged "
      "value', 'LuaMarshalLoads: the data is no tagged value']");
  Py_DECREF(ns);
  Py_DECREF(m);
}

TEST_F(CodecScript, TheSameLayoutPacksToTheBytesStructPacks) {
  // Twenty mixed fields: widths 1, 2, 4, 8, strings of a fixed size, floats.
  const char* script =
      "import struct\n"
      "fmt = [1, 2, 4, 8, 's', 4, 2, 1, 8, 4, 's', 1, 2, 4, 8, 4, 2, 1, 's', 4]\n"
      "data = [7, -2, 123456, 2**40, b'hero', -9, 300, 255, 5, 77, b'north', 1, 2, 3, 4, 5, 6, 7, "
      "b'x', -1]\n"
      "layout = '>BhiQI4sihBQiI5sBhiQihBI1si'\n"
      "values = []\n"
      "for f, d in zip(fmt, data):\n"
      "    if f == 's':\n"
      "        values += [len(d), d]\n"
      "    else:\n"
      "        values.append(d)\n"
      "expected = struct.pack(layout, *values)\n";
  PyObject* ns = PyDict_New();
  PyDict_SetItemString(ns, "__builtins__", PyEval_GetBuiltins());
  PyObject* run = PyRun_String(script, Py_file_input, ns, ns);
  if (!run) PyErr_Print();
  ASSERT_NE(run, nullptr);
  Py_DECREF(run);
  // These three are borrowed from ns, which is therefore released at the very end.
  PyObject* fmt = PyDict_GetItemString(ns, "fmt");
  PyObject* data = PyDict_GetItemString(ns, "data");
  PyObject* expected = PyDict_GetItemString(ns, "expected");
  std::vector<uint8_t> area(kMaxPayload);
  CPacketPush w(area.data(), kMaxPayload);
  ASSERT_TRUE(PacketWithFormatList(data, fmt, w)) << GetPackError();
  ASSERT_EQ(w.GetLength(), PyBytes_GET_SIZE(expected));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), w.GetLength()),
            std::string(PyBytes_AS_STRING(expected), PyBytes_GET_SIZE(expected)));
  CPacketPop in;
  in.Init(area.data(), w.GetLength());
  PyObject* back = UnPackWithFormatList(fmt, in);
  EXPECT_EQ(
      repr(back),
      "[7, -2, 123456, 1099511627776, b'hero', -9, 300, 255, 5, 77, b'north', 1, 2, 3, 4, 5, 6, "
      "7, b'x', -1]");
  Py_XDECREF(back);
  Py_DECREF(ns);
}
