// Fuzz target: the checks a script pack's element passes before it runs.
// The whole input goes through the checksum table reader (and a table made
// for it must read back). Then it rewrites a compiled code object: byte 0
// picks one of the templates below, byte 1 the code object in it (the module
// body or one of the code objects among its constants), bytes 2-3 the stack
// size, bytes 4-5 the length of the new instructions that follow, and the
// rest is the new exception table. The code shape check must then take or
// refuse the module, with a reason when it refuses, without crashing;
// nothing is run. (Whole marshalled elements are not fed to the
// interpreter's unmarshaller here: it allocates what a length field asks
// before it reads.)
#include "src/script/CodeShape.h"  // first: it brings in Python.h

#include <cstdint>
#include <string>
#include <vector>

#include "src/script/ScriptHost.h"
#include "src/script/ScriptPack.h"

namespace {

// The seeds in fuzz/corpus/script_element are these, compiled and taken apart.
const char* const kTemplates[] = {
    "import EDebug\nx = 1\ndef f(a, b=2, *c, **d):\n    return a + b\n",
    "class C:\n    def m(self):\n        for i in range(3):\n            if i: break\n"
    "        return [j * j for j in range(4)]\n",
    "def outer():\n    y = 1\n    def inner():\n        nonlocal y\n        y += 1\n"
    "        return y\n    try:\n        return inner()\n    except (KeyError, ValueError):\n"
    "        raise\n    finally:\n        pass\n",
    "async def a():\n    await b()\ndef g():\n    yield 1\n    yield from range(2)\n"
    "with open('x') as f:\n    pass\n",
};
constexpr size_t kTemplateCount = sizeof kTemplates / sizeof kTemplates[0];

std::vector<PyObject*>& templates() {
  static std::vector<PyObject*> codes;
  return codes;
}

bool setUp() {
  if (!Python::InitInterpreter()) return false;
  for (const char* source : kTemplates) {
    PyObject* code = Py_CompileString(source, "template.py", Py_file_input);
    if (!code) return false;
    templates().push_back(code);
  }
  return true;
}

// code.replace(co_code=..., co_stacksize=..., co_exceptiontable=...), or null.
PyObject* rewritten(PyObject* code, const uint8_t* bytecode, size_t codeSize, int stackSize,
                    const uint8_t* table, size_t tableSize) {
  PyObject* replace = PyObject_GetAttrString(code, "replace");
  PyObject* args = PyTuple_New(0);
  PyObject* kwargs = Py_BuildValue("{s:y#,s:i,s:y#}", "co_code", bytecode,
                                   static_cast<Py_ssize_t>(codeSize), "co_stacksize", stackSize,
                                   "co_exceptiontable", table, static_cast<Py_ssize_t>(tableSize));
  PyObject* out = replace && args && kwargs ? PyObject_Call(replace, args, kwargs) : nullptr;
  Py_XDECREF(kwargs);
  Py_XDECREF(args);
  Py_XDECREF(replace);
  if (!out) PyErr_Clear();  // the constructor's own checks refused it
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setUp();
  if (!ready) return 0;

  std::vector<ScriptPack::ChecksumEntry> entries;
  ScriptPack::ParseChecksumTable(data, size, &entries);
  const uint32_t crc = ScriptPack::ElementCrc(data, size);
  const std::vector<unsigned char> table =
      ScriptPack::MakeChecksumTable({{0x1234u, static_cast<uint32_t>(size), crc}});
  if (!ScriptPack::ParseChecksumTable(table.data(), table.size(), &entries) ||
      entries.size() != 1 || entries[0].crc != crc)
    __builtin_trap();

  if (size < 6) return 0;
  PyObject* module = templates()[data[0] % kTemplateCount];
  const int stackSize = data[2] | data[3] << 8;
  const size_t codeSize = std::min<size_t>(data[4] | data[5] << 8, size - 6);
  const uint8_t* bytecode = data + 6;
  const uint8_t* rest = bytecode + codeSize;
  const size_t restSize = size - 6 - codeSize;

  // The code objects that may be rewritten: the body, then its constants'.
  PyObject* consts = PyObject_GetAttrString(module, "co_consts");
  std::vector<Py_ssize_t> nested;
  for (Py_ssize_t i = 0; consts && i < PyTuple_GET_SIZE(consts); ++i)
    if (PyCode_Check(PyTuple_GET_ITEM(consts, i))) nested.push_back(i);
  const size_t pick = data[1] % (nested.size() + 1);
  PyObject* candidate = nullptr;
  if (pick == 0) {
    candidate = rewritten(module, bytecode, codeSize, stackSize, rest, restSize);
  } else if (PyObject* inner = rewritten(PyTuple_GET_ITEM(consts, nested[pick - 1]), bytecode,
                                         codeSize, stackSize, rest, restSize)) {
    PyObject* newConsts = PyTuple_New(PyTuple_GET_SIZE(consts));
    for (Py_ssize_t i = 0; newConsts && i < PyTuple_GET_SIZE(consts); ++i) {
      PyObject* item = i == nested[pick - 1] ? inner : PyTuple_GET_ITEM(consts, i);
      Py_INCREF(item);
      PyTuple_SET_ITEM(newConsts, i, item);
    }
    PyObject* replace = newConsts ? PyObject_GetAttrString(module, "replace") : nullptr;
    PyObject* args = PyTuple_New(0);
    PyObject* kwargs = newConsts ? Py_BuildValue("{s:O}", "co_consts", newConsts) : nullptr;
    candidate = replace && args && kwargs ? PyObject_Call(replace, args, kwargs) : nullptr;
    if (!candidate) PyErr_Clear();
    Py_XDECREF(kwargs);
    Py_XDECREF(args);
    Py_XDECREF(replace);
    Py_XDECREF(newConsts);
    Py_DECREF(inner);
  }
  Py_XDECREF(consts);
  if (candidate) {
    std::string why;
    if (!Python::CheckModuleCode(candidate, &why) && why.empty()) __builtin_trap();
    Py_DECREF(candidate);
  }
  if (PyErr_Occurred()) __builtin_trap();  // the check never raises
  return 0;
}
