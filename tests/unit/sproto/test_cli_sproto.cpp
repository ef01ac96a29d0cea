// `rpgcore sproto`, run as a build pipeline or a support engineer would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/RunCommand.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;
using testsupport::runRpgcore;

namespace {

// Gives each test its own temporary directory, so the fixed file names used below (out.spb, b.spb)
// cannot clash with another test or a parallel run. TearDown removes the directory with its
// contents, also after a failed ASSERT.
class SprotoCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal. dir_ copies the result before the local array goes away.
    char tmpl[] = "/tmp/rpgcore_sproto_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string write(const std::string& name, const std::string& content) const {
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file before
    // the returned path reaches a command. Binary mode keeps bundle bytes as given.
    std::ofstream(path(name), std::ios::binary) << content;
    return path(name);
  }
  std::string dir_;
};

}  // namespace

TEST_F(SprotoCommand, CompileMakesTheVectorsBundles) {
  for (const Json& v : vectors().items) {
    SCOPED_TRACE(v["name"].s);
    const std::string schema = write("s.sproto", v["schema_text"].s);
    const auto r = runRpgcore("sproto compile " + schema + " " + path("out.spb"));
    // ASSERT, not EXPECT: out.spb is reused by each round, so after a failed compile the
    // comparison below could read the bundle of the previous vector.
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("out.spb: "), std::string::npos) << r.out;
    EXPECT_EQ(toHex(readFile(path("out.spb"))), v["bundle_hex"].s);
  }
}

TEST_F(SprotoCommand, DumpPrintsSchemaTextThatCompilesBack) {
  const Json& v = vectors().items[5];  // nested types
  const std::string bundle = write("zone.spb", fromHex(v["bundle_hex"].s));
  // What dump writes to stderr is thrown away, because r.out is compiled again as schema text
  // further down and has to hold nothing else.
  const auto r = runRpgcore("sproto dump " + bundle + " 2>/dev/null");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(".Zone {\n    origin 0 : Cell\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    .Cell {\n        x 0 : integer\n"), std::string::npos) << r.out;
  write("again.sproto", r.out);
  ASSERT_EQ(runRpgcore("sproto compile " + path("again.sproto") + " " + path("again.spb")).status,
            0);
  EXPECT_EQ(readFile(path("again.spb")), fromHex(v["bundle_hex"].s));
}

TEST_F(SprotoCommand, DecodePrintsTheVectorsValuesAsJson) {
  for (const Json& v : vectors().items) {
    SCOPED_TRACE(v["name"].s);
    const std::string bundle = write("b.spb", fromHex(v["bundle_hex"].s));
    const std::string type = v["type"].s;
    // Hex on the command line, and packed bytes on stdin.
    const auto plain =
        runRpgcore("sproto decode " + bundle + " " + type + " " + v["encoded_hex"].s);
    ASSERT_EQ(plain.status, 0) << plain.out;
    // The lone - makes decode read the message from stdin, where it takes raw bytes; the argument
    // form takes hex.
    const std::string packed = write("p.bin", fromHex(v["packed_hex"].s));
    const auto fromStdin =
        runRpgcore("sproto decode --packed " + bundle + " " + type + " - < " + packed);
    ASSERT_EQ(fromStdin.status, 0) << fromStdin.out;
    EXPECT_EQ(fromStdin.out, plain.out);
    // The printed JSON is the vector's value (maps as entry lists, binaries
    // as hex, decimals as reals).
    Json printed = parseJson(plain.out);
    std::string error;
    auto schema = sproto::Schema::load(fromHex(v["bundle_hex"].s), &error);
    ASSERT_TRUE(schema);
    const int t = schema->findType(type);
    // Both JSON trees become values of type t first, so the comparison is about values and not
    // about how the text spells them.
    EXPECT_EQ(toValue(*schema, t, printed), toValue(*schema, t, v["value"])) << plain.out;
  }
}

TEST_F(SprotoCommand, DecodeOfAnRpcHeaderReportsTheBody) {
  const Json& v = vectors().items[8];
  const std::string bundle = write("rpc.spb", fromHex(v["bundle_hex"].s));
  const auto r = runRpgcore("sproto decode --packed " + bundle + " package " +
                            v["rpc"]["request"]["packed_hex"].s);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\"type\": 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"session\": 42"), std::string::npos) << r.out;
  // The offset counts unpacked bytes: a two-byte record count plus the inline records for type and
  // session make 6. The 10 left over are the body: count 0100, record 0000 for a chunk, length
  // 02000000 and the bytes 6869, which are "hi".
  EXPECT_NE(r.out.find("10 bytes after the message (from offset 6)"), std::string::npos) << r.out;
  // The body from that offset, as its own type.
  const auto body = runRpgcore("sproto decode " + bundle + " ping.request 01000000020000006869");
  EXPECT_NE(body.out.find("\"payload\": \"hi\""), std::string::npos) << body.out;
}

// Status 1 means that a file or its data could not be processed, 2 that the command line is wrong;
// an unknown type name and bad hex count as the latter.
TEST_F(SprotoCommand, ErrorsAndWarnings) {
  const std::string bad = write("bad.sproto", ".A {\n  x 0 : integer\n  y 0 : string\n}\n");
  auto r = runRpgcore("sproto compile " + bad + " " + path("bad.spb"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bad.sproto: line 3: tag 0 repeated in 'A'"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(path("bad.spb")));

  const std::string warn = write("warn.sproto", ".A {\n  k 0 : integer\n  a 1 : A(k)\n}\n");
  r = runRpgcore("sproto compile " + warn + " " + path("warn.spb"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("warn.sproto: warning: line 3: the key of non-array field 'a'"),
            std::string::npos)
      << r.out;

  // warn.spb exists because a warning does not stop the compile, so the decode cases depend on the
  // step above. In them fdffffff is the little-endian length 4294967293, 000 has an odd number of
  // digits, and the lone byte 01 is shorter than the two-byte record count.
  const std::string bundle = path("warn.spb");
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 2, "missing action"},
      {"frobnicate", 2, "unknown action 'frobnicate'"},
      {"compile only-one", 2, "usage: rpgcore sproto compile"},
      {"compile " + path("missing.sproto") + " " + path("x.spb"), 1, "cannot read"},
      {"dump " + path("missing.spb"), 1, "cannot read"},
      {"dump " + warn, 1, "bundle"},  // a text schema is not a bundle
      {"decode " + bundle + " B 0000", 2, "no type 'B' in"},
      {"decode " + bundle + " A 0g", 2, "not hex"},
      {"decode " + bundle + " A 000", 2, "not hex"},
      {"decode " + bundle + " A 01000000fdffffff", 1,
       "decode A: chunk of 4294967293 bytes runs past the end"},
      {"decode " + bundle + " A 01", 1, "truncated header"},
      {"decode --packed " + bundle + " A ff", 1, "unpack: packed data ends"},
      {"decode --bogus " + bundle + " A 00", 2, "unknown option --bogus"},
  };
  for (const Case& c : cases) {
    r = runRpgcore("sproto " + c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
  }
  r = runRpgcore("sproto --help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("rpgcore sproto decode [--packed]"), std::string::npos);
}
