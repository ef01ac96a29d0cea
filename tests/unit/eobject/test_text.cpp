// CUTF8String, CXmlDocument and CXmlElement as scripts see them: characters
// instead of bytes, str results and GBK bytes, XML walks that end in None.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/eobject/ScriptFixture.h"

namespace testing_eobject {
namespace {

using Utf8Script = ScriptTest;

// Drives the script classes from C++: snippets go through the fixture's run, and results are read
// back with evalTrue, evalInt or the exception name from runRaising. Names bound by one run call
// stay visible to later calls in the same test, so many checks build on objects made earlier. The
// text tests count characters, clamp indexes and pass broken UTF-8 through as surrogate escapes.
// The XML tests write small files through XmlScript, load them by path and walk the elements,
// expecting None wherever a lookup has no result.
TEST_F(Utf8Script, CharactersNotBytes) {
  // The doubled backslashes leave the escapes for Python to decode. The emoji in e takes four
  // UTF-8 bytes but is one character, so e has length 3.
  run("s = CUTF8String('a\\u00e9\\u4e2d')\n"
      "e = CUTF8String('x\\U0001F600y')\n"
      "z = CUTF8String('')\n");
  // GetSubString takes an end position, not a count: (2, 1) gives nothing, where a count of 1
  // would give the last character. A negative start counts from the end, so -2 of 3 characters
  // begins at 1, and both ends are clamped to the text.
  struct Case {
    const char* expr;
    const char* expected;  // a Python literal
  } cases[] = {
      {"s.Length()", "3"},
      {"s.CharAt(0)", "'a'"},
      {"s.CharAt(1)", "'\\u00e9'"},
      {"s.CharAt(7)", "'\\u4e2d'"},   // past the end: the last one
      {"s.CharAt(-1)", "'\\u4e2d'"},  // unsigned index
      {"s.GetSubString(-2, 3)", "'\\u00e9\\u4e2d'"},
      {"s.GetSubString(2, 1)", "''"},
      {"s.GetSubString(-100, 100)", "'a\\u00e9\\u4e2d'"},
      {"s.CharTuple()", "('a', '\\u00e9', '\\u4e2d')"},
      {"s.GetString()", "'a\\u00e9\\u4e2d'"},
      {"e.Length()", "3"},
      {"e.CharAt(1)", "'\\U0001F600'"},
      {"z.Length()", "0"},
      {"z.CharAt(0)", "''"},
      {"z.GetSubString(0, 5)", "''"},
      {"z.CharTuple()", "()"},
      {"z.GetString()", "''"},
  };
  for (const Case& c : cases) {
    // The expression is pasted in twice and so evaluated twice, which means a case must not change
    // its object. The type test is needed because Python equality alone is loose: 3 == 3.0 and 0
    // == False both hold.
    EXPECT_TRUE(evalTrue(std::string("(") + c.expr + ") == " + c.expected + " and type(" + c.expr +
                         ") is type(" + c.expected + ")"))
        << c.expr << " should be " << c.expected;
  }
}

TEST_F(Utf8Script, InsertAppendDelete) {
  // One object is changed step by step, so each assert relies on the steps before it. Positions
  // are characters: inserting at 1 puts the new text after 'a'. By the first delete there are 7
  // characters, so position 7 is just past the last one. The final delete asks for 100 but takes
  // only the 6 that remain.
  run("s = CUTF8String('abc')\n"
      "s.InsertString('\\u4e2dX', 1)\n"
      "assert s.GetString() == 'a\\u4e2dXbc', s.GetString()\n"
      "s.InsertString('!', 99)\n"  // past the end: appended
      "assert s.GetString() == 'a\\u4e2dXbc!'\n"
      "s.AppendString(b'\\xe6\\x96\\x87')\n"  // bytes are taken as UTF-8 as they stand
      "assert s.GetString() == 'a\\u4e2dXbc!\\u6587' and s.Length() == 7\n"
      "s.DeleteChars(7, 1)\n"  // start past the end: nothing
      "assert s.Length() == 7\n"
      "s.DeleteChars(1, 100)\n"
      "assert s.GetString() == 'a' and s.Length() == 1\n");
}

TEST_F(Utf8Script, BrokenBytesAreCutAndComeBackEscaped) {
  // A lone continuation byte ends the character list; the text keeps it until
  // the next change. The str result carries it as a surrogate escape, which
  // goes back in byte for byte.
  run("s = CUTF8String(b'a\\x80b')\n"
      "assert s.Length() == 1\n"
      "t = s.GetString()\n"
      "assert t == 'a\\udc80b', ascii(t)\n"
      "assert t.encode('utf-8', 'surrogateescape') == b'a\\x80b'\n"
      "assert CUTF8String(t).Length() == 1 and CUTF8String(t).GetString() == t\n"
      "s.AppendString('c')\n"
      "assert s.GetString() == 'ac'\n");
}

TEST_F(Utf8Script, GbkIsBytes) {
  // ASCII stays one byte and each Chinese character becomes two, so three characters give five
  // bytes.
  run("s = CUTF8String('a\\u4e2d\\u6587')\n"
      "g = s.ToGBK()\n"
      "assert type(g) is bytes and g == b'a\\xd6\\xd0\\xce\\xc4', g\n"
      // Round trip through the interpreter's own GBK codec.
      "for t in ('\\u4e2d\\u6587\\u6e38\\u620f', 'plain ascii', '\\u00b7\\u3001\\u2014'):\n"
      "    assert CUTF8String(t).ToGBK().decode('gbk') == t, ascii(t)\n"
      "    assert CUTF8String(t.encode('gbk').decode('gbk')).ToGBK() == t.encode('gbk'), ascii(t)\n"
      // Outside GBK: the escape byte 0xFF stands for the UTF-8 lead 0xF0.
      "assert CUTF8String('\\U0001F600').ToGBK() == b'\\xff\\x9f\\x98\\x80'\n");
  EXPECT_EQ(evalInt("CUTF8String('a\\u4e2d').HasChineseChar(0)"), 1);
  EXPECT_EQ(evalInt("CUTF8String('a\\u4e2d').HasChineseChar(1)"), 1);
  EXPECT_EQ(evalInt("CUTF8String('abc').HasChineseChar(0)"), 0);
  // An emoji is several bytes long yet does not count, so the method must look at which character
  // it is and not merely for bytes above ASCII.
  EXPECT_EQ(evalInt("CUTF8String('\\U0001F600').HasChineseChar(0)"), 0);
}

TEST_F(Utf8Script, ArgumentErrors) {
  // Constructor failures surface as a plain Exception whatever the cause: no argument, a wrong
  // type or an embedded NUL. Methods tell them apart, with TypeError for a wrong type or count and
  // ValueError for a NUL. The backslash before 0 is doubled so that Python makes the NUL; a real
  // one would end the C string early.
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"CUTF8String()", "Exception"},
      {"CUTF8String(5)", "Exception"},
      {"CUTF8String('a\\0b')", "Exception"},
      {"CUTF8String('a').CharAt('x')", "TypeError"},
      {"CUTF8String('a').GetSubString(1)", "TypeError"},
      {"CUTF8String('a').AppendString(None)", "TypeError"},
      {"CUTF8String('a').InsertString('b')", "TypeError"},
      {"CUTF8String('a').AppendString('b\\0')", "ValueError"},
  };
  // The name must match exactly, so a TypeError does not pass where "Exception" is expected even
  // though it is a subclass.
  for (const Case& c : cases) EXPECT_EQ(runRaising(c.code), c.error) << c.code;
  // The constructor's own error names the class.
  run("try:\n    CUTF8String()\nexcept Exception as e:\n    msg = str(e)\n");
  // The message lacks the leading C of the script name. It was copied to msg because Python
  // unbinds e when the except block ends.
  EXPECT_TRUE(evalTrue("msg == 'UTF8String'"));
}

// Adds temporary XML files to the script fixture. Every file made through file() is remembered and
// deleted after the test, also when an assertion failed.
class XmlScript : public ScriptTest {
 protected:
  // Writes a file under the test's temporary folder; returns its path.
  std::string file(const std::string& name, const std::string& bytes) {
    // The process id keeps test processes running side by side from overwriting each other's
    // files. Tests paste this path into a quoted Python string unescaped, so it must hold no quote
    // or backslash.
    std::string path =
        ::testing::TempDir() + "eobject_text_" + std::to_string(getpid()) + "_" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before a script loads it. Binary mode keeps them exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto& p : paths_) unlink(p.c_str());
    ScriptTest::TearDown();
  }
  std::vector<std::string> paths_;
};

TEST_F(XmlScript, WalksElementsAttributesAndText) {
  // The three bytes in name are the UTF-8 form of U+4E2D. The <other/> between the two items makes
  // the sibling search prove that it skips elements of another name.
  std::string path = file("walk.xml",
                          "<?xml version=\"1.0\"?>\n"
                          "<root>\n"
                          "  <item id=\"1\" name=\"\xe4\xb8\xad\"/>\n"
                          "  <other/>\n"
                          "  <item id=\"2\"><label>hero &amp; co</label><empty></empty></item>\n"
                          "</root>\n");
  // GetText gives None both for a self-closed element and for an open and close tag with nothing
  // between. Searching the document for 'item' fails because only direct children are looked at,
  // and its only child element is root.
  run("doc = CXmlDocument()\n"
      "assert doc.LoadFile('" +
      path +
      "') == 1\n"
      "root = doc.FirstChildElement('root')\n"
      "assert type(root) is CXmlElement\n"
      "a = root.FirstChildElement('item')\n"
      "assert a.Attribute('id') == '1' and a.Attribute('name') == '\\u4e2d'\n"
      "assert a.Attribute('missing') is None and a.GetText() is None\n"
      "b = a.NextSiblingElement('item')\n"
      "assert b.Attribute('id') == '2'\n"
      "assert b.NextSiblingElement('item') is None\n"
      "assert b.FirstChildElement('label').GetText() == 'hero & co'\n"
      "assert b.FirstChildElement('empty').GetText() is None\n"
      "assert b.FirstChildElement('nothing') is None\n"
      "assert doc.FirstChildElement('item') is None\n"
      // Each lookup hands out a new element object.
      "assert root.FirstChildElement('item') is not a\n");
  // Lookups that find nothing are normal use, so they must not leave this warning text in the log.
  EXPECT_EQ(log().find("inexistence"), std::string::npos) << log();
}

TEST_F(XmlScript, FailedLoadsAreZeroAndFindNothing) {
  std::string empty = file("empty.xml", "");
  std::string broken = file("broken.xml", "<root><item></root>");
  // Three kinds of failure must look alike to a script: a path that does not exist, a file with no
  // content and one whose tags do not match.
  for (const std::string& path : {std::string("/nonexistent/rpgcore/none.xml"), empty, broken}) {
    run("doc = CXmlDocument()\n"
        "r = doc.LoadFile('" +
        path + "')\n");
    // False == 0 holds in Python, so the type check is what tells an int result from a bool.
    EXPECT_TRUE(evalTrue("r == 0 and type(r) is int")) << path;
    EXPECT_TRUE(evalTrue("doc.FirstChildElement('root') is None")) << path;
  }
}

TEST_F(XmlScript, GbkFileKeepsItsBytes) {
  // A file saved in GBK: values are not UTF-8, so they come back escaped and
  // can still be recovered exactly.
  std::string path = file("gbk.xml", "<root name=\"\xd6\xd0\xce\xc4\">\xd6\xd0</root>");
  // Each byte that is not valid UTF-8 becomes the code point 0xDC00 plus the byte, so 0xD6 arrives
  // as U+DCD6. Encoding with the same error handler gives the byte back, and the GBK codec can
  // then read the pair.
  run("doc = CXmlDocument()\n"
      "assert doc.LoadFile('" +
      path +
      "') == 1\n"
      "root = doc.FirstChildElement('root')\n"
      "v = root.Attribute('name')\n"
      "assert type(v) is str\n"
      "assert v.encode('utf-8', 'surrogateescape').decode('gbk') == '\\u4e2d\\u6587'\n"
      "assert root.GetText().encode('utf-8', 'surrogateescape') == b'\\xd6\\xd0'\n");
}

TEST_F(XmlScript, ElementsOfAReloadedOrReleasedDocumentFindNothing) {
  std::string one = file("one.xml", "<root><item id=\"1\"/></root>");
  std::string two = file("two.xml", "<other/>");
  // The item had an id of 1 before the second load, so None afterwards shows that it no longer
  // reaches the old tree. The last part keeps root while dropping the script's only name for the
  // document.
  run("doc = CXmlDocument()\n"
      "doc.LoadFile('" +
      one +
      "')\n"
      "item = doc.FirstChildElement('root').FirstChildElement('item')\n"
      "doc.LoadFile('" +
      two +
      "')\n"
      "assert item.Attribute('id') is None and item.GetText() is None\n"
      "assert item.FirstChildElement('x') is None and item.NextSiblingElement('x') is None\n"
      "doc.LoadFile('" +
      one +
      "')\n"
      "root = doc.FirstChildElement('root')\n"
      "del doc\n");
  frames(1);  // the document is deleted at the end of the frame
  // In one.xml root does have an item child, so None here can only come from the document being
  // gone.
  EXPECT_TRUE(evalTrue("root.FirstChildElement('item') is None"));
  EXPECT_TRUE(evalTrue("root.Attribute('id') is None"));
}

TEST_F(XmlScript, ScriptMadeElementWrapsNothing) {
  // The wrapper has an engine object of its own, hence the positive id, but no XML element behind
  // it. Lookups on it must therefore end in None just as a failed search does.
  run("e = CXmlElement()\n"
      "assert e.FirstChildElement('a') is None\n"
      "assert e.NextSiblingElement('a') is None\n"
      "assert e.Attribute('a') is None\n"
      "assert e.GetText() is None\n"
      "assert e.GetID() > 0\n"
      "del e\n");
  EXPECT_EQ(log().find("inexistence"), std::string::npos) << log();
  // Dropping such an element must not be reported as the death of a wrapper without an engine
  // object.
  EXPECT_EQ(log().find("tp_dealloc"), std::string::npos) << log();
}

TEST_F(XmlScript, ArgumentErrors) {
  // Methods check their argument count in both directions: Attribute fails with none and GetText
  // fails with one.
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"CXmlDocument().LoadFile()", "TypeError"},
      {"CXmlDocument().LoadFile(3)", "TypeError"},
      {"CXmlDocument().LoadFile('a\\0b')", "ValueError"},
      {"CXmlDocument().FirstChildElement(None)", "TypeError"},
      {"CXmlElement().Attribute()", "TypeError"},
      {"CXmlElement().GetText(1)", "TypeError"},
  };
  for (const Case& c : cases) EXPECT_EQ(runRaising(c.code), c.error) << c.code;
}

TEST_F(Utf8Script, RegisteredInTheModulesOrder) {
  // A module's dictionary keeps insertion order, so positions in this list show the order in which
  // the classes were added. Filtering by type leaves out functions and constants, and index raises
  // if a class is absent.
  run("names = [k for k, v in vars(EObject).items() if isinstance(v, type)]\n"
      "i = names.index\n"
      "assert i('CTimerScriptHandler') < i('CXmlElement') < i('CXmlDocument') < i('CUTF8String')\n"
      "assert CUTF8String.__name__ == 'CUTF8String'\n");
}

}  // namespace
}  // namespace testing_eobject
