// The binding's rows: the whole catalogue against its table, and what a
// typed method row does with each argument and result form.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/scene/Node.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using catalogue::kClassRows;
using engine::Node;

using Rows = ScriptTest;

// The class whose own table holds `m` (the native name its warning names).
const wrap::ClassRow* ownerOf(const wrap::Method* m) {
  // Finds the table by address: a flattened list points at the rows themselves, so an inherited
  // method lies in the range of its base's table and the base is returned, not the class it was
  // called on. Classes without a binding or own table are skipped, and a row from no table gives
  // null.
  for (size_t i = 0; i < catalogue::kClassCount; ++i) {
    const wrap::ClassBinding* b = wrap::bindingOf(static_cast<int>(i));
    if (b && b->own && m >= b->own && m < b->own + b->ownCount) return &kClassRows[i];
  }
  return nullptr;
}

// Calls are made without arguments even where a method needs some, so a result of None also shows
// that the self check comes before argument parsing.
TEST_F(Rows, EveryMethodOfEveryClassOnAnEmptyWrapperWarnsAndReturnsNone) {
  int classes = 0, calls = 0;
  for (size_t i = 0; i < catalogue::kClassCount; ++i) {
    const wrap::ClassRow& row = kClassRows[i];
    if (!row.built) continue;
    ++classes;
    PyTypeObject* type = catalogue::kTypes[i];
    wrap::MethodList methods = wrap::flattenedRows(static_cast<int>(i));
    ASSERT_GT(methods.count, 0u) << row.typeName;
    // Own methods first, then the base's, down to the root's three.
    ASSERT_STREQ(methods.rows[methods.count - 1]->def.ml_name, "Destroy") << row.typeName;
    for (size_t k = 0; k < methods.count; ++k) {
      const wrap::Method* m = methods.rows[k];
      // A static method has no self to be empty, and a row without a warning name has no line to
      // look for.
      if (m->isStatic || !m->warnName) continue;  // no self check to make
      // Each call gets a new wrapper, so nothing one method does to it can affect the next.
      PyObject* empty = wrap::RefPyObject_New(type, 1);
      ASSERT_NE(empty, nullptr);
      PyObject* r = PyObject_CallMethod(empty, m->def.ml_name, nullptr);
      EXPECT_EQ(r, Py_None) << row.typeName << "." << m->def.ml_name;
      // A null result has already failed the check above; the pending exception is cleared so that
      // it does not spoil the following calls.
      if (!r) PyErr_Clear();
      Py_XDECREF(r);
      // The warning names the class that declares the method, so for an inherited one the expected
      // text must come from the owner, not from `row`.
      const wrap::ClassRow* owner = ownerOf(m);
      ASSERT_NE(owner, nullptr) << m->def.ml_name;
      std::string line =
          std::string("Warning: ") + owner->nativeName + " " + m->warnName + " failed( 0x";
      EXPECT_NE(log().find(line), std::string::npos) << row.typeName << ": " << line;
      // The link is emptied before the last reference goes, so deallocation finds no native object
      // to deal with.
      reinterpret_cast<PY_RefBase*>(empty)->object = nullptr;
      Py_DECREF(empty);
      ++calls;
    }
  }
  // Lower bounds on the work done: with an empty table the loops would run no checks at all and
  // the test would still pass.
  EXPECT_GE(classes, 18);
  EXPECT_GE(calls, 200);
}

TEST_F(Rows, TableAndModuleAgree) {
  // Every built class with an attribute is in its module, in table order.
  PyObject* names = eval("[n for n in EObject.__dict__ if n.startswith('C')]");
  // A Python dict keeps insertion order, so this list shows the order of registration as well as
  // the names.
  ASSERT_NE(names, nullptr);
  std::vector<std::string> expected;
  for (const wrap::ClassRow& row : kClassRows) {
    if (row.built && row.attr && row.module == static_cast<int>(catalogue::Module::EObject))
      expected.push_back(row.attr);
  }
  // Equal sizes are asserted first because the loop below indexes both lists with one counter.
  ASSERT_EQ(static_cast<size_t>(PyList_GET_SIZE(names)), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(PyUnicode_AsUTF8(PyList_GET_ITEM(names, static_cast<Py_ssize_t>(i))),
                 expected[i].c_str());
  }
  Py_DECREF(names);
  // Hidden types exist without an attribute.
  EXPECT_TRUE(evalTrue("not hasattr(EObject, 'CEvent') and not hasattr(EObject, 'CAction')"));
  EXPECT_TRUE(evalTrue("type(CNode().RunAction(CCallFunc(len))).__name__ == 'CCallFunc'"));
}

// ---- rows of every argument and result form, on a node --------------------

using B = catalogue::Bind<ClassId::Node, Node>;

// The native functions below write what they received here as text, and the tests compare it. It
// keeps its value until the next call that gets through, so a test that must prove a call happened
// clears it first.
std::string g_seen;

// std::to_string prints six decimals, so 0.5 reads "0.500000", and it prints the unsigned char as
// a number, not as a character.
void takeNumbers(Node*, int i, unsigned int u, float f, double d, bool b, unsigned char c) {
  g_seen = std::to_string(i) + " " + std::to_string(u) + " " + std::to_string(f) + " " +
           std::to_string(d) + " " + (b ? "yes" : "no") + " " + std::to_string(c);
}
void takeDefaults(Node*, int a, float b, PyObject* c, const char* d) {
  g_seen =
      std::to_string(a) + " " + std::to_string(b) + " " + (c == Py_None ? "None" : "obj") + " " + d;
}
// The last text is shown by its length only, which makes an embedded null visible: three bytes
// with a null in the middle give 3.
void takeTexts(Node*, const char* strict, std::string_view loose, wrap::CText c,
               std::string_view sized) {
  g_seen = std::string(strict) + "|" + std::string(loose) + "|" + c.c_str + "|" +
           std::to_string(sized.size());
}
// `maybe` is null when the script passes None and has to be tested; `sure` is used without a test
// because None is refused before this function runs.
void takeObjects(Node*, Node* maybe, wrap::Required<Node> sure) {
  g_seen = std::string(maybe ? "node" : "none") + " " + std::to_string(sure->getTag());
}
// The caller takes ownership of a returned object, so a new reference is made here and the
// wrapper's own count stays balanced.
PyObject* takeSelf(wrap::Self<Node> self) { return Py_NewRef(self.wrapper); }
int staticSum(int a, int b) { return a + b; }
void takeKeywords(Node*, int a, int b, float c, const char* d) {
  g_seen = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + d;
}
Node* newNode() { return Node::create(); }

// CallingConventionFollowsTheSignature picks rows by index, for instance 4 for Yes, 12 for Sum and
// 13 for Keywords, so new rows belong at the end. In a signature the arguments stand before "->"
// and the result after it; trailing template values fill the arguments after "|", with Ratio<5, 2>
// giving 2.5.
const wrap::Method kTestRows[] = {
    B::def<"Numbers", "iIfdBB", takeNumbers>(),
    B::def<"Defaults", "i|fOs", takeDefaults, wrap::Ratio<5, 2>{}, wrap::none, wrap::Lit{"dflt"}>(),
    B::def<"Texts", "ssss#", takeTexts>(),
    B::def<"Objects", "OO", takeObjects>(),
    B::def<"Yes", "->B", [](Node*) { return true; }>(),
    B::def<"Count", "->B", [](Node*) { return 7; }>(),
    B::def<"Pair", "->fi", [](Node*) { return std::make_tuple(1.5f, 3); }>(),
    B::def<"Text", "->s", [](Node*) { return std::string("caf\xc3\xa9 \xff"); }>(),
    B::def<"Bytes", "->y", [](Node*) { return std::string("\xc4\xe3"); }>(),
    B::def<"Parent", "->CNode", [](Node* n) { return n->getParent(); }>(),
    B::def<"Made", "->new CNode", [](Node*) { return newNode(); }>(),
    B::def<"Wrapper", "", takeSelf>(),
    B::staticDef<"Sum", "ii->i", staticSum>(),
    B::kwDef<"Keywords", "i|ifs", ",b,c,d", takeKeywords, 5, wrap::Ratio<3, 2>{}, wrap::Lit{"x"}>(),
};

// Turns each test row into a Python function bound to the node `n` and stores it under its own
// name, so scripts call Numbers(...) directly. The tags 4 and 9 tell the two nodes apart in the
// results.
class RowForms : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    run("n = CNode()\nn.SetTag(4)\nother = CNode()\nother.SetTag(9)\n");
    PyObject* n = eval("n");
    for (const wrap::Method& m : kTestRows) {
      // Bound to the node as instance methods are (static rows get no self).
      PyMethodDef* def = const_cast<PyMethodDef*>(&m.def);
      // The function object keeps a pointer to the definition, which therefore has to outlive it;
      // the static table does. The dict takes its own reference, so the local one is released
      // afterwards.
      PyObject* f = PyCFunction_NewEx(def, m.isStatic ? nullptr : n, nullptr);
      PyDict_SetItemString(ns_, m.def.ml_name, f);
      Py_DECREF(f);
    }
    Py_DECREF(n);
  }
  // Returns an empty string if the call succeeds, otherwise the exception as "Type: message". The
  // call is pasted into a try block as one indented line, so it must be a single-line statement.
  std::string error(const std::string& call) {
    run("try:\n    " + call +
        "\n    err = ''\nexcept Exception as e:\n    err = '%s: %s' % (type(e).__name__, e)\n");
    PyObject* e = eval("err");
    std::string text = e ? PyUnicode_AsUTF8(e) : "";
    Py_XDECREF(e);
    return text;
  }
};

TEST_F(RowForms, CallingConventionFollowsTheSignature) {
  EXPECT_EQ(kTestRows[0].def.ml_flags, METH_VARARGS);
  EXPECT_EQ(kTestRows[4].def.ml_flags, METH_NOARGS);
  EXPECT_EQ(kTestRows[12].def.ml_flags, METH_VARARGS | METH_STATIC);
  // The declared "ssss#" is rewritten: the two middle arguments go through converters, "O&",
  // because they also accept bytes, while the strict first one stays "s".
  EXPECT_STREQ(kTestRows[2].parse, "sO&O&s#");
  EXPECT_STREQ(kTestRows[1].parse, "i|fOs");
  EXPECT_STREQ(kTestRows[6].result, "fi");
  EXPECT_TRUE(kTestRows[11].anyResult);
  EXPECT_FALSE(kTestRows[6].anyResult);
  EXPECT_EQ(kTestRows[13].def.ml_flags, METH_VARARGS | METH_KEYWORDS);
  // The empty name before the first comma is what makes the first argument positional only.
  EXPECT_STREQ(kTestRows[13].keywords, ",b,c,d");
  EXPECT_EQ(kTestRows[0].keywords, nullptr);
}

// A keyword row: the first argument by position only, the rest by position
// or name, the interpreter's own messages for what does not fit.
TEST_F(RowForms, KeywordArguments) {
  const struct {
    const char* call;
    const char* seen;
  } calls[] = {
      {"Keywords(1)", "1 5 1.500000 x"},           {"Keywords(1, 2, 3, 'y')", "1 2 3.000000 y"},
      {"Keywords(1, c=2.5)", "1 5 2.500000 x"},    {"Keywords(1, d='z', b=7)", "1 7 1.500000 z"},
      {"Keywords(1, 2, d='w')", "1 2 1.500000 w"},
  };
  for (const auto& c : calls) {
    // Cleared in each round so that a call that never reached the native function cannot match
    // text left by the one before.
    g_seen.clear();
    EXPECT_EQ(error(c.call), "") << c.call;
    EXPECT_EQ(g_seen, c.seen) << c.call;
  }
  // The first argument has no name, so a=1 does not count towards it and the call is seen as
  // having no positional argument.
  EXPECT_EQ(error("Keywords(a=1)"),
            "TypeError: function takes at least 1 positional argument (0 given)");
  EXPECT_EQ(error("Keywords(1, e=2)"),
            "TypeError: 'e' is an invalid keyword argument for this function");
  EXPECT_EQ(error("Keywords(1, 2, b=3)"),
            "TypeError: argument for function given by name ('b') and position (2)");
  EXPECT_EQ(error("Keywords(1, c='no')"), "TypeError: must be real number, not str");
}

TEST_F(RowForms, NumbersAndDefaults) {
  // 4000000000 fits only an unsigned 32-bit int, 2 must arrive as true, and 255 is the largest
  // value a byte holds.
  run("Numbers(-3, 4000000000, 0.5, 0.25, 2, 255)\n");
  EXPECT_EQ(g_seen, "-3 4000000000 0.500000 0.250000 yes 255");
  run("Defaults(1)\n");
  EXPECT_EQ(g_seen, "1 2.500000 None dflt");
  run("Defaults(1, 3, n, 'x')\n");
  EXPECT_EQ(g_seen, "1 3.000000 obj x");
}

TEST_F(RowForms, ParseErrorsAreTheInterpretersOwn) {
  EXPECT_EQ(error("Numbers(1)"), "TypeError: function takes exactly 6 arguments (1 given)");
  EXPECT_EQ(error("Numbers('a', 1, 1, 1, 1, 1)"),
            "TypeError: 'str' object cannot be interpreted as an integer");
  // "B" takes any integer and keeps its low byte, as the interpreter's "B" does.
  EXPECT_EQ(error("Numbers(1, 1, 1, 1, 1, 257)"), "");
  // 257 is 256 + 1, so its low byte is 1; the space in the comparison makes sure that the whole
  // last number is 1.
  EXPECT_EQ(g_seen.substr(g_seen.size() - 2), " 1");
  EXPECT_EQ(error("Defaults()"), "TypeError: function takes at least 1 argument (0 given)");
  EXPECT_EQ(error("Yes(1)"), "TypeError: CNode.Yes() takes no arguments (1 given)");
}

TEST_F(RowForms, Texts) {
  run("Texts('a', b'\\xc4\\xe3', '\\udcc4x', b'z\\0z')\n");
  EXPECT_EQ(g_seen, "a|\xc4\xe3|\xc4x|3");
  EXPECT_EQ(error("Texts(b'a', 'b', 'c', 'd')"), "TypeError: argument 1 must be str, not bytes");
  EXPECT_EQ(error("Texts('a', 1, 'c', 'd')"), "TypeError: argument must be str or bytes, not int");
  EXPECT_EQ(error("Texts('a', 'b\\0', 'c', 'd')"), "ValueError: embedded null character");
}

TEST_F(RowForms, ObjectsOptionalAndRequired) {
  run("Objects(None, other)\n");
  EXPECT_EQ(g_seen, "none 9");
  run("Objects(other, n)\n");
  EXPECT_EQ(g_seen, "node 4");
  EXPECT_EQ(error("Objects(None, None)"),
            "TypeError: Objects needs a node that exists, not None or an empty wrapper");
  // An int and a wrapper of a class that is no node are refused alike, and the message names the
  // type that was passed.
  EXPECT_EQ(error("Objects(3, n)"), "TypeError: argument must be a node, not int");
  EXPECT_EQ(error("Objects(CDirector.GetInstance(), n)"),
            "TypeError: argument must be a node, not CDirector");
}

TEST_F(RowForms, Results) {
  // A "B" result is a plain int even when the native function returns bool, so scripts get 1 and
  // not True.
  EXPECT_TRUE(evalTrue("Yes() == 1 and type(Yes()) is int"));
  EXPECT_TRUE(evalTrue("Count() == 7"));
  EXPECT_TRUE(evalTrue("Pair() == (1.5, 3)"));
  EXPECT_TRUE(evalTrue("Text() == 'caf\\xe9 \\udcff'"));
  EXPECT_TRUE(evalTrue("Bytes() == b'\\xc4\\xe3'"));
  EXPECT_TRUE(evalTrue("Parent() is None"));
  run("layer = CLayer()\nlayer.AddChild(n)\n");
  EXPECT_TRUE(evalTrue("Parent() is layer"));
  EXPECT_TRUE(evalTrue("Wrapper() is n"));
  EXPECT_TRUE(evalTrue("Sum(2, 3) == 5"));
  // "new": the script owns the node it got; dropping it ends it.
  run("made = Made()\nlayer.AddChild(made)\nassert layer.GetChildrenCount() == 2\ndel made\n");
  // The count was 2 with the made node in the layer; back at 1, it shows that deleting the
  // script's only reference also took the node out of its parent.
  EXPECT_EQ(evalInt("layer.GetChildrenCount()"), 1);
}

TEST_F(RowForms, DeadSelfWarnsBeforeReadingArguments) {
  run("n.Destroy()\n");
  PyObject* n = eval("n");
  // Kill the link the way the engine does when an object goes first.
  engine::Ref* object = reinterpret_cast<PY_RefBase*>(n)->object;
  // The wrapper is reached through the same `n` that SetUp bound to each row, so the calls below
  // meet the broken link as their self.
  if (object->brokenRef()) object->release();
  Py_DECREF(n);
  // Numbers needs six arguments, so None instead of a TypeError can only come from the check on
  // self.
  EXPECT_TRUE(evalTrue("Numbers() is None"));  // no argument error: warned first
  EXPECT_NE(log().find("Warning: Node Numbers failed( 0x"), std::string::npos) << log();
}

}  // namespace
}  // namespace testing_eobject
