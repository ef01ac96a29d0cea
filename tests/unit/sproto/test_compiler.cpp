// The text schema compiler: peers' bundle layout, name resolution, and every
// error with its line.
#include <gtest/gtest.h>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Schema.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;

namespace {

// The type name a field of type `type` refers to.
std::string refOf(const sproto::Schema& s, const std::string& type, const std::string& field) {
  const sproto::Field* f = s.type(s.findType(type)).findField(field);
  if (!f) return "<no field>";
  // f->type is an index into the schema's types and is used here for Kind::Struct alone. The
  // bracketed texts cannot be type names, so a wrong kind shows up in the failed comparison.
  if (f->kind != sproto::Kind::Struct) return "<built-in>";
  return s.type(f->type).name;
}

}  // namespace

TEST(Compiler, WorkedExampleBundle) {
  const sproto::CompileResult c =
      sproto::compile(".Pt { x 0 : integer  kids 2 : *Pt }  hello 7 { request Pt  response nil }");
  // A bundle is itself an sproto message, with types under tag 0 and protocols under tag 1. In a
  // field element the records are name, built-in kind, type index or detail, tag and array flag. x
  // has kind 0200 = 0, a skip and tag 0; kids skips the kind and has type 0, tag 0600 = 2 and
  // array 0400 = true. In hello, 1000 is tag 7, 0200 is request type 0, 0100 skips the response
  // and 0400 marks response nil.
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(toHex(c.bundle),
            "020000000000"
            "3f000000"
            "3b000000"
            "020000000000"
            "020000005074"
            "2b000000"
            "0f000000"
            "0400000002000100020001000000"
            "78"
            "14000000"
            "050000000100020006000400"
            "04000000"
            "6b696473"
            "19000000"
            "15000000"
            "050000001000020001000400"
            "05000000"
            "68656c6c6f");
}

TEST(Compiler, LayoutDetails) {
  // The kind record 0600 is 2, a string, and the 0400 behind it is 1, which sets binary apart. For
  // an integer the same place holds the number of decimal digits, so integer(0) writes 0200, a
  // stored 0, where plain integer writes the skip 0100.
  struct Case {
    const char* what;
    const char* text;
    const char* fieldHex;  // the first field element of the first type
  } cases[] = {
      {"binary is a string of subtype 1", ".A { b 0 : binary }",
       "0400000006000400020001000000"
       "62"},
      {"integer(0) is still a decimal", ".A { d 0 : integer(0) }",
       "0400000002000200020001000000"
       "64"},
      {"array of decimals", ".A { d 1 : *integer(2) }",
       "050000000200060004000400"
       "01000000"
       "64"},
  };
  for (const Case& c : cases) {
    const sproto::CompileResult r = sproto::compile(c.text);
    ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
    EXPECT_NE(toHex(r.bundle).find(c.fieldHex), std::string::npos) << c.what;
  }
  // *A(k): array, then the key tag; *T(): key tag, then the map flag.
  EXPECT_NE(toHex(sproto::compile(".A { k 0 : integer  m 3 : *A(k) }").bundle)
                .find("0600000001000200080004000200"
                      "01000000"
                      "6d"),
            std::string::npos);
  // v is written first, but the key record 0600 is 2, the tag of k: with empty brackets the field
  // with the lower tag becomes the key, whatever the order in the text.
  EXPECT_NE(toHex(sproto::compile(".A { v 5 : integer  k 2 : string }  .B { m 0 : *A() }").bundle)
                .find("07000000010002000200040006000400"
                      "01000000"
                      "6d"),
            std::string::npos);
}

TEST(Compiler, ProtocolRecordsKeepTheirPositions) {
  // The records are name, tag, request, response and the flag for response nil. An absent request
  // and an absent response each keep a skip record of their own, so response nil gives 0100 0100
  // where the message encoder would join them into 0300. Re-encoding such a bundle with
  // encodeValue would not give the same bytes.
  struct Case {
    const char* body;
    const char* hex;  // the protocol element
  } cases[] = {
      {"", "020000000400"},
      {"request A", "0300000004000200"},
      {"response A", "04000000040001000200"},
      {"request A response A", "04000000040002000200"},
      {"response nil", "050000000400010001000400"},
      {"request A response nil", "050000000400020001000400"},
      // The type wins over nil, whichever comes first.
      {"response nil response A", "04000000040001000200"},
      {"response A response nil", "04000000040001000200"},
  };
  for (const Case& c : cases) {
    const sproto::CompileResult r = sproto::compile(".A { }\np 1 { " + std::string(c.body) + " }");
    ASSERT_TRUE(r.ok) << c.body << ": " << r.error;
    // The name's length and its letter p are appended to the pattern, so that a list with further
    // records after the expected ones does not match.
    EXPECT_NE(toHex(r.bundle).find(std::string(c.hex) + "01000000" + "70"), std::string::npos)
        << c.body << ": " << toHex(r.bundle);
  }
}

TEST(Compiler, NamesResolveFromTheInnermostScope) {
  // C is defined at three levels and each use has to find the nearest: A.B.C from inside B, A.C
  // from A, the outer C from D. A dotted name such as B.C is looked up from the scope it is used
  // in. The inline request becomes the type p.request, a scope of its own, so In is p.request.In.
  auto s = schemaOf(
      ".A {\n"
      "  .B { .C { } c 0 : C  a 1 : A  top 2 : D }\n"
      "  .C { }\n"
      "  d 0 : C\n"
      "  bc 1 : B.C\n"
      "}\n"
      ".C { }\n"
      ".D { c 0 : C  i 1 : integer }\n"
      ".integer { }\n"  // built-in names win over types of the same name
      "p 1 { request { .In { a 0 : integer } x 0 : In  y 1 : A.B } response A.B.C }\n");
  ASSERT_TRUE(s);
  EXPECT_EQ(refOf(*s, "A.B", "c"), "A.B.C");
  EXPECT_EQ(refOf(*s, "A.B", "a"), "A");
  EXPECT_EQ(refOf(*s, "A.B", "top"), "D");
  EXPECT_EQ(refOf(*s, "A", "d"), "A.C");
  EXPECT_EQ(refOf(*s, "A", "bc"), "A.B.C");
  EXPECT_EQ(refOf(*s, "D", "c"), "C");
  EXPECT_EQ(refOf(*s, "D", "i"), "<built-in>");
  EXPECT_EQ(refOf(*s, "p.request", "x"), "p.request.In");
  const sproto::Protocol* p = s->protocolByName("p");
  EXPECT_EQ(s->type(p->request).name, "p.request");
  EXPECT_EQ(s->type(p->response).name, "A.B.C");
  // Types are sorted by name in byte order.
  std::vector<std::string> names;
  for (const auto& t : s->types()) names.push_back(t.name);
  // Byte order puts upper case before lower case, which is why the protocol's types come last.
  // Fields refer to types by index, so a new name can shift the indexes of those sorted after it.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A.B", "A.B.C", "A.C", "C", "D", "integer",
                                             "p.request", "p.request.In"}));
}

TEST(Compiler, BlanksCommentsAndLineEnds) {
  const std::string canonical = sproto::compile(".A { k 0 : integer  m 1 : *A(k) }").bundle;
  // The second variant ends its lines with \r\n, which is accepted; a \r without \n is refused, as
  // a case in ErrorsNameTheirLine shows. The bundle keeps neither comments nor line positions, so
  // the variants must give the same bytes.
  const char* variants[] = {
      ".A{k 0:integer m 1:*A(k)}",
      "# a comment\r\n.A {\r\n\tk 0 : integer # the key\r\n\tm 1 : *A( k )\r\n}\r\n# the end",
      "\n\n.A\n{\nk\n0\n:\ninteger\nm 1 : *A(\nk\n)}",
      ".A { k 0 : integer m 1 : *A(k) } # no newline at the end",
  };
  for (const char* v : variants) {
    const sproto::CompileResult r = sproto::compile(v);
    ASSERT_TRUE(r.ok) << v << ": " << r.error;
    EXPECT_EQ(r.bundle, canonical) << v;
  }
  // Items may follow a closing brace directly.
  EXPECT_TRUE(sproto::compile(".A { }.B { }p 1 { }q 2 { }").ok);
}

TEST(Compiler, KeysOnPlainFieldsAreIgnoredWithAWarning) {
  const sproto::CompileResult r = sproto::compile(".A { k 0 : integer\n a 1 : A(k) }");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "line 2: the key of non-array field 'a' of 'A' is ignored");
  // The key leaves no trace in the bundle: the bytes equal those of a schema without it. Warnings
  // are collected apart from error, and ok stays true.
  EXPECT_EQ(r.bundle, sproto::compile(".A { k 0 : integer\n a 1 : A }").bundle);
}

TEST(Compiler, ErrorsNameTheirLine) {
  // A repeated name or tag is reported at its second use, and an unclosed type at the line where
  // the text ends. The 20-digit tag does not fit 64 bits, yet is printed in full, so reading it
  // must not wrap. Fields look names up through the enclosing scopes but protocols do not:
  // response B fails although A.B exists. An inline request defines the type p.request and so
  // collides with a request nested in .p.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: the schema defines no type"},
      {"# only a comment\n", "line 1: the schema defines no type"},
      {"\np 1 { }", "line 2: protocols need at least one type"},
      {".A {\n  x : integer\n}", "line 2: expected a field tag, found ':'"},
      {".A {\n  x0: integer\n}", "line 2: expected a blank after the field name, found ':'"},
      {".A {\n  x 0 integer\n}", "line 2: expected ':' after the field tag, found 'i'"},
      {".A {\n  x 0 : integer", "line 2: type 'A' is not closed with '}'"},
      {".A {\r  x 0 : integer }", "line 1: expected a field name, found '\\r'"},
      {". A { }", "line 1: expected a type name after '.', found ' '"},
      {"A{ }", "line 1: expected a blank after the protocol name, found '{'"},
      {"A { }", "line 1: expected a protocol tag, found '{'"},
      {"{ }", "line 1: expected a type (.Name) or a protocol, found '{'"},
      {".A { x 0 : * integer }", "line 1: expected a type name, found ' '"},
      {".A { x 0 : *A (k) }", "line 1: expected a field name, found '('"},
      {".A { x 0 : integer(2 }", "line 1: expected ')' closing the key, found '}'"},
      {".A { }\n.B { }\n.A { }", "line 3: type 'A' is defined twice"},
      {".A { .B { } }\n.A.B { }", "line 2: expected '{' after the type name, found '.'"},
      {".A {\n  x 0 : integer\n  x 1 : integer\n}", "line 3: field 'x' repeated in 'A'"},
      {".A {\n  x 0 : integer\n  y 0 : string\n}",
       "line 3: tag 0 repeated in 'A' (fields 'x' and 'y')"},
      {".A {\n\n  x 0 : Nope\n}", "line 3: undefined type 'Nope' in field 'x' of 'A'"},
      {".A { .B { } }\n.C { b 0 : B }", "line 2: undefined type 'B' in field 'b' of 'C'"},
      {".A { x 32767 : integer }", "line 1: a field tag 32767 is above 32766"},
      {".A { x 99999999999999999999 : integer }",
       "line 1: a field tag 99999999999999999999 is above 32766"},
      {".A { }\np 32767 { }", "line 2: a protocol tag 32767 is above 32766"},
      {".A { x 0 : string(2) }",
       "line 1: decimal digits on a non-integer type in field 'x' of 'A'"},
      {".A { x 0 : *A(2) }", "line 1: decimal digits on a non-integer type"},
      {".A { x 0 : integer(10) }", "line 1: 10 decimal digits in field 'x' of 'A' (at most 9)"},
      {".A { x 0 : *integer(k) }", "line 1: a key on the non-struct array field 'x' of 'A'"},
      {".A { x 0 : *integer() }", "line 1: a key on the non-struct array"},
      {".A { x 0 : integer }\n.B { m 0 : *A(y) }",
       "line 2: map key 'y' of field 'm' of 'B' is not a field of 'A'"},
      {".A { s 0 : A  i 1 : integer }\n.B { m 0 : *A(s) }",
       "line 2: map key 's' of field 'm' of 'B' is not a single built-in value"},
      {".A { s 0 : *integer  i 1 : integer }\n.B { m 0 : *A(s) }",
       "is not a single built-in value"},
      {".A { a 0 : integer  b 1 : integer  c 2 : integer }\n.B { m 0 : *A() }",
       "line 2: map field 'm' of 'B' needs 'A' to have two fields, not 3"},
      {".A { s 1 : A  i 4 : integer }\n.B { m 0 : *A() }",
       "line 2: map key 's' of field 'm' of 'B' is not a single built-in value"},
      {".A { }\np 1 { request B }",
       "line 2: undefined request type 'B' of protocol 'p' (protocols need the full type name)"},
      {".A { .B { } }\np 1 { response B }", "line 2: undefined response type 'B' of protocol 'p'"},
      {".A { }\np 1 {\n  request A\n  request A\n}", "line 4: protocol 'p' has a second request"},
      {".A { }\np 1 {\n  response A\n  response A\n}",
       "line 4: protocol 'p' has a second response"},
      {".A { }\np 1 { reply A }",
       "line 2: expected request or response in protocol 'p', found 'reply'"},
      {".A { }\np 1 { }\nq 1 { }", "line 3: protocol tag 1 repeated ('p' and 'q')"},
      {".A { }\np 1 { }\np 2 { }", "line 3: protocol 'p' is defined twice"},
      {".A { }\np 1 { request{ } }", "line 2: expected a blank after request, found '{'"},
      {".A { }\np 1 { request { a 0 : integer }\n  request nil }",
       "line 3: protocol 'p' has a second request"},
      {".p { .request { } }\np 1 { request { } }", "line 2: type 'p.request' is defined twice"},
  };
  for (const Case& c : cases) {
    const sproto::CompileResult r = sproto::compile(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    // A substring match, since some entries give part of the message; those without a line number
    // check the wording alone.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << c.text << "\n  got: " << r.error;
  }
}
