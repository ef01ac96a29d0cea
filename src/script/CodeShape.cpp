// The shape check of unmarshalled code (CPython 3.11 bytecode).
//
// The evaluation loop trusts its code object: it indexes the constant, name
// and local tables with the operand unchecked, jumps wherever a jump says,
// keeps the value stack in the frame's co_stacksize slots without bounds,
// and relies on the compiler's instruction pairs (PRECALL before CALL, a
// code constant before MAKE_FUNCTION). Marshal itself only checks the types
// and counts of the code object's fields. This file checks the rest that can
// be checked without running the code.
#include "src/script/CodeShape.h"

#include <opcode.h>  // the interpreter's own opcode numbers

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#if PY_VERSION_HEX < 0x030B0000 || PY_VERSION_HEX >= 0x030C0000
#error "the code shape check reads CPython 3.11 bytecode"
#endif

namespace Python {
namespace {

constexpr int kGeneratorFlags = CO_GENERATOR | CO_COROUTINE | CO_ASYNC_GENERATOR;
constexpr int kMaxNesting = 200;  // code objects inside code objects

// Inline cache units that follow an instruction (opcode._inline_cache_entries).
int CacheUnits(int op) {
  switch (op) {
    case LOAD_GLOBAL:
      return 5;
    case BINARY_OP:
    case UNPACK_SEQUENCE:
    case PRECALL:
    case STORE_SUBSCR:
      return 1;
    case COMPARE_OP:
      return 2;
    case BINARY_SUBSCR:
    case LOAD_ATTR:
    case STORE_ATTR:
    case CALL:
      return 4;
    case LOAD_METHOD:
      return 10;
    default:
      return 0;
  }
}

bool IsJump(int op) {
  switch (op) {
    case FOR_ITER:
    case JUMP_FORWARD:
    case JUMP_IF_FALSE_OR_POP:
    case JUMP_IF_TRUE_OR_POP:
    case POP_JUMP_FORWARD_IF_FALSE:
    case POP_JUMP_FORWARD_IF_TRUE:
    case SEND:
    case POP_JUMP_FORWARD_IF_NOT_NONE:
    case POP_JUMP_FORWARD_IF_NONE:
    case JUMP_BACKWARD_NO_INTERRUPT:
    case JUMP_BACKWARD:
    case POP_JUMP_BACKWARD_IF_NOT_NONE:
    case POP_JUMP_BACKWARD_IF_NONE:
    case POP_JUMP_BACKWARD_IF_FALSE:
    case POP_JUMP_BACKWARD_IF_TRUE:
      return true;
    default:
      return false;
  }
}

bool IsBackwardJump(int op) {
  return op == JUMP_BACKWARD_NO_INTERRUPT || op == JUMP_BACKWARD ||
         op == POP_JUMP_BACKWARD_IF_NOT_NONE || op == POP_JUMP_BACKWARD_IF_NONE ||
         op == POP_JUMP_BACKWARD_IF_FALSE || op == POP_JUMP_BACKWARD_IF_TRUE;
}

// No way on to the next instruction.
bool EndsFlow(int op) {
  return op == JUMP_FORWARD || op == JUMP_BACKWARD || op == JUMP_BACKWARD_NO_INTERRUPT ||
         op == RETURN_VALUE || op == RAISE_VARARGS || op == RERAISE;
}

bool IsNameOp(int op) {
  switch (op) {
    case STORE_NAME:
    case DELETE_NAME:
    case STORE_ATTR:
    case DELETE_ATTR:
    case STORE_GLOBAL:
    case DELETE_GLOBAL:
    case LOAD_NAME:
    case LOAD_ATTR:
    case IMPORT_NAME:
    case IMPORT_FROM:
    case LOAD_GLOBAL:
    case LOAD_METHOD:
      return true;
    default:
      return false;
  }
}

bool IsSlotOp(int op) {
  switch (op) {
    case LOAD_FAST:
    case STORE_FAST:
    case DELETE_FAST:
    case MAKE_CELL:
    case LOAD_CLOSURE:
    case LOAD_DEREF:
    case STORE_DEREF:
    case DELETE_DEREF:
    case LOAD_CLASSDEREF:
      return true;
    default:
      return false;
  }
}

// How many stack items an instruction reads (pops or peeks), as the 3.11
// evaluation loop does; the stack must hold at least that many.
int64_t StackReads(int op, uint32_t arg, int effect) {
  const int64_t a = arg;
  switch (op) {
    case NOP:
    case RESUME:
    case PUSH_NULL:
    case LOAD_CONST:
    case LOAD_NAME:
    case LOAD_FAST:
    case LOAD_CLOSURE:
    case LOAD_DEREF:
    case LOAD_CLASSDEREF:
    case LOAD_GLOBAL:
    case LOAD_BUILD_CLASS:
    case LOAD_ASSERTION_ERROR:
    case SETUP_ANNOTATIONS:
    case MAKE_CELL:
    case COPY_FREE_VARS:
    case DELETE_FAST:
    case DELETE_DEREF:
    case DELETE_NAME:
    case DELETE_GLOBAL:
    case KW_NAMES:
    case RETURN_GENERATOR:
    case JUMP_FORWARD:
    case JUMP_BACKWARD:
    case JUMP_BACKWARD_NO_INTERRUPT:
      return 0;
    case BINARY_OP:
    case BINARY_SUBSCR:
    case COMPARE_OP:
    case IS_OP:
    case CONTAINS_OP:
    case DELETE_SUBSCR:
    case STORE_ATTR:
    case IMPORT_NAME:
    case MATCH_KEYS:
    case CHECK_EXC_MATCH:
    case CHECK_EG_MATCH:
    case PREP_RERAISE_STAR:
    case END_ASYNC_FOR:
    case SEND:
    case CALL:  // its PRECALL has checked the arguments below
      return 2;
    case STORE_SUBSCR:
    case MATCH_CLASS:
      return 3;
    case WITH_EXCEPT_START:
      return 4;
    case FORMAT_VALUE:
      return (arg & 0x04) ? 2 : 1;
    case RERAISE:
      return arg ? a + 1 : 1;
    case RAISE_VARARGS:
    case BUILD_TUPLE:
    case BUILD_LIST:
    case BUILD_SET:
    case BUILD_STRING:
    case BUILD_SLICE:
    case COPY:
    case SWAP:
      return a;
    case BUILD_MAP:
      return 2 * a;
    case BUILD_CONST_KEY_MAP:
    case LIST_APPEND:
    case SET_ADD:
    case LIST_EXTEND:
    case SET_UPDATE:
    case DICT_UPDATE:
      return a + 1;
    case MAP_ADD:
    case PRECALL:
      return a + 2;
    case DICT_MERGE:
      return a + 3;
    case CALL_FUNCTION_EX:
      return 3 + (arg & 1);
    case MAKE_FUNCTION:
      return 1 + ((arg & 1) != 0) + ((arg & 2) != 0) + ((arg & 4) != 0) + ((arg & 8) != 0);
    default:
      // The rest read one item (the unary operations, stores of one value,
      // the conditional jumps, GET_ITER and its kin) or what they pop.
      return effect < 0 ? std::max<int64_t>(1, -int64_t{effect}) : 1;
  }
}

struct Instr {
  int start;  // first unit (its EXTENDED_ARG prefix, if any)
  int at;     // the unit of the instruction itself
  int op;
  uint32_t arg;
  int next;  // the unit after its inline caches
};

struct Handler {
  int start, end, target, level;  // units [start, end); level: stack depth kept
  bool lasti;
};

class CodeChecker {
 public:
  explicit CodeChecker(std::string* why) : why_(why) {}

  // Checks one code object; appends the code objects among its constants
  // to `nested`.
  bool check(PyObject* code, bool moduleBody, std::vector<PyObject*>* nested);

 private:
  bool fail(const char* what, int unit = -1) {
    if (why_) {
      char where[64] = "";
      if (unit >= 0) std::snprintf(where, sizeof where, " at offset %d", unit * 2);
      *why_ = std::string(what) + " (in " + name_ + where + ")";
    }
    return false;
  }
  bool loadFields(PyObject* code);
  bool decode();
  bool readHandlers();
  bool checkOperands(bool moduleBody, std::vector<PyObject*>* nested);
  bool checkStack();
  bool pushDepth(int index, int64_t depth, std::vector<int>& work, int unit);

  std::string* why_;
  std::string name_ = "?";
  std::string bytes_, table_;
  PyObject* consts_ = nullptr;  // borrowed from the code object, which the caller holds
  PyObject* names_ = nullptr;
  Py_ssize_t nlocalsplus_ = 0, nfree_ = 0;
  long stacksize_ = 0, flags_ = 0;
  std::vector<Instr> instrs_;
  std::vector<int> startAt_;  // instruction index by first unit, -1 elsewhere
  std::vector<char> target_;  // by instruction: a jump or handler lands there
  std::vector<Handler> handlers_;
  std::vector<int> depth_;  // by instruction, -1 when not reached
  std::vector<PyObject*> owned_;

 public:
  ~CodeChecker() {
    for (PyObject* o : owned_) Py_DECREF(o);
  }
};

// An attribute of the expected type, kept alive by the checker; null (and
// no exception) otherwise.
PyObject* TypedAttr(PyObject* obj, const char* name, PyTypeObject* type,
                    std::vector<PyObject*>& owned) {
  PyObject* value = PyObject_GetAttrString(obj, name);
  if (!value) {
    PyErr_Clear();
    return nullptr;
  }
  owned.push_back(value);
  return PyObject_TypeCheck(value, type) ? value : nullptr;
}

bool CodeChecker::loadFields(PyObject* code) {
  if (PyObject* qualname = TypedAttr(code, "co_qualname", &PyUnicode_Type, owned_)) {
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(qualname, &n);
    if (utf8) name_.assign(utf8, static_cast<size_t>(n));
    PyErr_Clear();
  }
  // The bytes the loop runs: co_code is a cleaned view (specialised
  // instructions turned back, caches zeroed), so a hand-made element would
  // pass it; _co_code_adaptive is the code as unmarshalled.
  PyObject* bytes = TypedAttr(code, "_co_code_adaptive", &PyBytes_Type, owned_);
  PyObject* table = TypedAttr(code, "co_exceptiontable", &PyBytes_Type, owned_);
  consts_ = TypedAttr(code, "co_consts", &PyTuple_Type, owned_);
  names_ = TypedAttr(code, "co_names", &PyTuple_Type, owned_);
  PyObject* varnames = TypedAttr(code, "co_varnames", &PyTuple_Type, owned_);
  PyObject* cellvars = TypedAttr(code, "co_cellvars", &PyTuple_Type, owned_);
  PyObject* freevars = TypedAttr(code, "co_freevars", &PyTuple_Type, owned_);
  PyObject* nlocals = TypedAttr(code, "co_nlocals", &PyLong_Type, owned_);
  PyObject* stacksize = TypedAttr(code, "co_stacksize", &PyLong_Type, owned_);
  PyObject* flags = TypedAttr(code, "co_flags", &PyLong_Type, owned_);
  if (!bytes || !table || !consts_ || !names_ || !varnames || !cellvars || !freevars || !nlocals ||
      !stacksize || !flags)
    return fail("a code object without its tables");
  bytes_.assign(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes)));
  table_.assign(PyBytes_AS_STRING(table), static_cast<size_t>(PyBytes_GET_SIZE(table)));
  stacksize_ = PyLong_AsLong(stacksize);
  flags_ = PyLong_AsLong(flags);
  const long locals = PyLong_AsLong(nlocals);
  if (PyErr_Occurred() || stacksize_ < 0 || locals < 0 || stacksize_ > INT_MAX / 2) {
    PyErr_Clear();
    return fail("a code object with bad counts");
  }
  // The frame's slots: locals, the cells that are not also locals, the free
  // variables.
  Py_ssize_t cells = 0;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(cellvars); ++i) {
    const int in = PySequence_Contains(varnames, PyTuple_GET_ITEM(cellvars, i));
    if (in < 0) PyErr_Clear();
    if (in == 0) ++cells;
  }
  nfree_ = PyTuple_GET_SIZE(freevars);
  nlocalsplus_ = locals + cells + nfree_;
  return true;
}

bool CodeChecker::decode() {
  const size_t size = bytes_.size();
  if (size == 0 || size % 2 != 0 || size / 2 > static_cast<size_t>(INT_MAX / 2))
    return fail("code of a bad length");
  const int units = static_cast<int>(size / 2);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data());
  startAt_.assign(static_cast<size_t>(units), -1);
  for (int u = 0; u < units;) {
    Instr in{u, u, 0, 0, 0};
    uint32_t arg = 0;
    int prefixes = 0;
    while (b[2 * u] == EXTENDED_ARG) {
      if (++prefixes > 3) return fail("an operand longer than 32 bits", in.start);
      arg = (arg | b[2 * u + 1]) << 8;
      if (++u >= units) return fail("code that ends in EXTENDED_ARG", in.start);
    }
    in.at = u;
    in.op = b[2 * u];
    in.arg = arg | b[2 * u + 1];
    if (in.arg > INT_MAX) return fail("an operand out of range", u);  // the loop's oparg is an int
    if (in.op == CACHE) return fail("a cache entry where an instruction belongs", u);
    if (PyCompile_OpcodeStackEffect(in.op, static_cast<int>(in.arg)) == PY_INVALID_STACK_EFFECT)
      return fail("an unknown or specialised instruction", u);
    const int caches = CacheUnits(in.op);
    if (u + 1 + caches > units) return fail("an instruction cut short", u);
    for (int c = 1; c <= caches; ++c) {
      if (b[2 * (u + c)] != 0 || b[2 * (u + c) + 1] != 0)
        return fail("an inline cache that is not empty", u + c);
    }
    in.next = u + 1 + caches;
    startAt_[static_cast<size_t>(in.start)] = static_cast<int>(instrs_.size());
    instrs_.push_back(in);
    u = in.next;
  }
  target_.assign(instrs_.size(), 0);
  return true;
}

// The exception table: varint entries of start, length, target and
// (depth << 1 | lasti), in code units.
bool CodeChecker::readHandlers() {
  const auto* p = reinterpret_cast<const unsigned char*>(table_.data());
  const size_t n = table_.size();
  size_t i = 0;
  auto varint = [&](int64_t* out) {
    if (i >= n) return false;
    unsigned char c = p[i++];
    int64_t v = c & 63;
    for (int k = 0; c & 64; ++k) {
      if (i >= n || k >= 5) return false;
      c = p[i++];
      v = (v << 6) | (c & 63);
    }
    *out = v;
    return true;
  };
  const int64_t units = static_cast<int64_t>(bytes_.size() / 2);
  while (i < n) {
    int64_t start, length, target, dl;
    if (!varint(&start) || !varint(&length) || !varint(&target) || !varint(&dl))
      return fail("an exception table cut short");
    if (length <= 0 || start + length > units || target >= units)
      return fail("an exception handler outside the code");
    const int t = startAt_[static_cast<size_t>(target)];
    if (t < 0) return fail("an exception handler between instructions", static_cast<int>(target));
    const int64_t level = dl >> 1;
    if (level + 2 > stacksize_) return fail("an exception handler deeper than the stack");
    target_[static_cast<size_t>(t)] = 1;
    handlers_.push_back({static_cast<int>(start), static_cast<int>(start + length),
                         static_cast<int>(target), static_cast<int>(level), (dl & 1) != 0});
  }
  return true;
}

bool CodeChecker::checkOperands(bool moduleBody, std::vector<PyObject*>* nested) {
  const Py_ssize_t nconsts = PyTuple_GET_SIZE(consts_), nnames = PyTuple_GET_SIZE(names_);
  if (moduleBody && (nfree_ > 0 || (flags_ & kGeneratorFlags)))
    return fail("a module body that needs a closure or a generator frame");
  // Jump targets first: the instruction pairs below must not be entered in the middle.
  for (const Instr& in : instrs_) {
    if (!IsJump(in.op)) continue;
    const int64_t to = int64_t{in.at} + 1 + (IsBackwardJump(in.op) ? -int64_t{in.arg} : in.arg);
    if (to < 0 || to >= static_cast<int64_t>(startAt_.size()) ||
        startAt_[static_cast<size_t>(to)] < 0)
      return fail("a jump outside the code or between instructions", in.at);
    target_[static_cast<size_t>(startAt_[static_cast<size_t>(to)])] = 1;
  }
  for (size_t k = 0; k < instrs_.size(); ++k) {
    const Instr& in = instrs_[k];
    const Instr* before = k > 0 ? &instrs_[k - 1] : nullptr;
    auto constAt = [&](const Instr* i) {
      return i && i->op == LOAD_CONST && i->arg < static_cast<uint64_t>(nconsts)
                 ? PyTuple_GET_ITEM(consts_, i->arg)
                 : nullptr;
    };
    if ((in.op == LOAD_CONST || in.op == KW_NAMES) && in.arg >= static_cast<uint64_t>(nconsts))
      return fail("a constant outside the constant table", in.at);
    if (IsNameOp(in.op) &&
        (in.op == LOAD_GLOBAL ? in.arg >> 1 : in.arg) >= static_cast<uint64_t>(nnames))
      return fail("a name outside the name table", in.at);
    if (IsSlotOp(in.op) && in.arg >= static_cast<uint64_t>(nlocalsplus_))
      return fail("a variable outside the frame's slots", in.at);
    switch (in.op) {
      case COPY_FREE_VARS:
        if (in.arg != static_cast<uint64_t>(nfree_))
          return fail("COPY_FREE_VARS of another number of free variables", in.at);
        break;
      case COMPARE_OP:
        if (in.arg >= 6) return fail("an unknown comparison", in.at);
        break;
      case BINARY_OP:
        if (in.arg > NB_INPLACE_XOR) return fail("an unknown binary operation", in.at);
        break;
      case RETURN_GENERATOR:
      case YIELD_VALUE:
        if (!(flags_ & kGeneratorFlags)) return fail("a yield outside a generator", in.at);
        break;
      case CALL:
        if (!before || before->op != PRECALL || before->arg != in.arg || target_[k])
          return fail("CALL without its PRECALL", in.at);
        break;
      case KW_NAMES: {
        PyObject* kw = PyTuple_GET_ITEM(consts_, in.arg);
        const Instr* after = k + 1 < instrs_.size() ? &instrs_[k + 1] : nullptr;
        if (!after || after->op != PRECALL || target_[k + 1] || !PyTuple_CheckExact(kw) ||
            PyTuple_GET_SIZE(kw) > static_cast<Py_ssize_t>(after->arg))
          return fail("KW_NAMES without a call that takes them", in.at);
        for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kw); ++i) {
          if (!PyUnicode_CheckExact(PyTuple_GET_ITEM(kw, i)))
            return fail("a keyword name that is not a string", in.at);
        }
        break;
      }
      case MAKE_FUNCTION: {
        PyObject* body = constAt(before);
        if (!body || !PyCode_Check(body) || target_[k])
          return fail("MAKE_FUNCTION without its code constant", in.at);
        PyObject* free = PyObject_GetAttrString(body, "co_freevars");
        const Py_ssize_t wants = free && PyTuple_Check(free) ? PyTuple_GET_SIZE(free) : -1;
        Py_XDECREF(free);
        PyErr_Clear();
        const bool closure = (in.arg & 8) != 0;
        if (wants < 0 || closure != (wants > 0))
          return fail("MAKE_FUNCTION with a closure that does not fit its code", in.at);
        if (closure) {
          const Instr* tuple = k >= 2 ? &instrs_[k - 2] : nullptr;
          if (!tuple || tuple->op != BUILD_TUPLE || tuple->arg != static_cast<uint64_t>(wants) ||
              target_[k - 1])
            return fail("MAKE_FUNCTION with a closure that does not fit its code", in.at);
        }
        break;
      }
      case MATCH_CLASS: {
        PyObject* names = constAt(before);
        if (!names || !PyTuple_CheckExact(names) || target_[k])
          return fail("MATCH_CLASS without its attribute names", in.at);
        break;
      }
      default:
        break;
    }
  }
  for (Py_ssize_t i = 0; i < nconsts; ++i) {
    PyObject* c = PyTuple_GET_ITEM(consts_, i);
    if (PyCode_Check(c)) nested->push_back(c);
  }
  return true;
}

bool CodeChecker::pushDepth(int index, int64_t depth, std::vector<int>& work, int unit) {
  if (depth < 0) return fail("a stack that runs below its bottom", unit);
  if (depth > stacksize_) return fail("a stack deeper than the code says", unit);
  int& d = depth_[static_cast<size_t>(index)];
  if (d < 0) {
    d = static_cast<int>(depth);
    work.push_back(index);
    return true;
  }
  if (d != depth) return fail("paths that meet with different stack depths", unit);
  return true;
}

bool CodeChecker::checkStack() {
  depth_.assign(instrs_.size(), -1);
  std::vector<int> work;
  if (!pushDepth(0, 0, work, 0)) return false;
  for (const Handler& h : handlers_) {
    if (!pushDepth(startAt_[static_cast<size_t>(h.target)], h.level + (h.lasti ? 1 : 0) + 1, work,
                   h.target))
      return false;
  }
  while (!work.empty()) {
    const int k = work.back();
    work.pop_back();
    const Instr& in = instrs_[static_cast<size_t>(k)];
    const int64_t d = depth_[static_cast<size_t>(k)];
    const int arg = static_cast<int>(in.arg);
    // A generator's frame goes on after RETURN_GENERATOR when it is first
    // resumed, with the value sent in pushed (the compiler counts 0).
    const int stay =
        in.op == RETURN_GENERATOR ? 1 : PyCompile_OpcodeStackEffectWithJump(in.op, arg, 0);
    const int jump = PyCompile_OpcodeStackEffectWithJump(in.op, arg, 1);
    if (stay == PY_INVALID_STACK_EFFECT || jump == PY_INVALID_STACK_EFFECT)
      return fail("an instruction without a known stack effect", in.at);
    const int64_t reads = StackReads(in.op, in.arg, stay);
    if ((in.op == COPY || in.op == SWAP) && in.arg == 0)
      return fail("COPY or SWAP of nothing", in.at);
    if (reads > d) return fail("an instruction that reads below the stack's bottom", in.at);
    // An exception raised here unwinds to the handler's level: the stack
    // must not be below it before or after the instruction.
    for (const Handler& h : handlers_) {
      if (in.at >= h.start && in.at < h.end && (d < h.level || d + stay < h.level))
        return fail("an instruction that reaches below its handler's stack", in.at);
    }
    if (!EndsFlow(in.op)) {
      if (in.next >= static_cast<int>(startAt_.size()))
        return fail("code that runs off its end", in.at);
      if (!pushDepth(startAt_[static_cast<size_t>(in.next)], d + stay, work, in.at)) return false;
    }
    if (IsJump(in.op)) {
      const int64_t to = int64_t{in.at} + 1 + (IsBackwardJump(in.op) ? -int64_t{arg} : arg);
      if (!pushDepth(startAt_[static_cast<size_t>(to)], d + jump, work, in.at)) return false;
    }
  }
  return true;
}

bool CodeChecker::check(PyObject* code, bool moduleBody, std::vector<PyObject*>* nested) {
  return loadFields(code) && decode() && readHandlers() && checkOperands(moduleBody, nested) &&
         checkStack();
}

}  // namespace

bool CheckModuleCode(PyObject* code, std::string* why) {
  if (!code || !PyCode_Check(code)) {
    if (why) *why = "not a code object";
    return false;
  }
  // Iterative, so deeply nested constants cannot exhaust the native stack.
  std::vector<std::pair<PyObject*, int>> pending{{code, 0}};
  bool first = true;
  while (!pending.empty()) {
    auto [next, level] = pending.back();
    pending.pop_back();
    if (level > kMaxNesting) {
      if (why) *why = "code objects nested too deeply";
      return false;
    }
    std::vector<PyObject*> nested;
    CodeChecker checker(why);
    if (!checker.check(next, first, &nested)) return false;
    first = false;
    for (PyObject* n : nested) pending.push_back({n, level + 1});
  }
  return true;
}

}  // namespace Python
