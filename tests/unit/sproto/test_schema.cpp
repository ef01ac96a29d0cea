// The bundle loader: what it reads from good bundles, and every malformed
// bundle refused with its reason (built record by record here, so each case
// shows the one fault it carries).
#include <gtest/gtest.h>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Schema.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;

namespace {

constexpr uint16_t S = 1;                                                   // a one-tag skip record
// Inline values are even and one higher than x before doubling, which keeps them apart from 0, the
// mark for data in a chunk. v(0) is 2 and v(5) is 12. Odd records are skips: 1 passes over one tag
// and 3 over two.
constexpr uint16_t v(int x) { return static_cast<uint16_t>((x + 1) * 2); }  // inline value

// Low byte first: u16(200) gives c8 00. Bits above the sixteenth are dropped.
std::string u16(uint32_t x) { return {static_cast<char>(x & 0xff), static_cast<char>(x >> 8)}; }
std::string u32(uint32_t x) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(x >> (8 * i)));
  return s;
}
// The length does not count its own four bytes: chunk("A") is 01 00 00 00 41.
std::string chunk(const std::string& data) {
  return u32(static_cast<uint32_t>(data.size())) + data;
}

// A message written raw: its records, then its chunks.
std::string message(const std::vector<uint16_t>& records, const std::vector<std::string>& chunks) {
  // The header counts records, not chunks. Nothing here checks that each 0 record has a chunk,
  // which lets the cases below build messages whose parts disagree.
  std::string s = u16(static_cast<uint32_t>(records.size()));
  for (uint16_t r : records) s += u16(r);
  for (const std::string& c : chunks) s += chunk(c);
  return s;
}
// Elements stand one after another with no count or total length. The caller's message adds the
// outer length by placing the result in a chunk.
std::string array(const std::vector<std::string>& elements) {
  std::string s;
  for (const std::string& e : elements) s += chunk(e);
  return s;
}
// A field element: the name chunk record, then the given records.
std::string field(const std::string& name, std::vector<uint16_t> records) {
  // The leading 0 sends the name to the first chunk at meta tag 0, so the caller's records begin
  // at meta tag 1.
  records.insert(records.begin(), 0);
  return message(records, {name});
}
std::string integerField(const std::string& name, int tag) {
  // The records in order are built-in kind 0, which is integer, a skip over the subtype, and the
  // field's own tag.
  return field(name, {v(0), S, v(tag)});
}
std::string type(const std::string& name, const std::vector<std::string>& fields) {
  // A type without fields has only the name record, not a second record with an empty chunk.
  if (fields.empty()) return message({0}, {name});
  return message({0, 0}, {name, array(fields)});
}
std::string protocol(const std::string& name, std::vector<uint16_t> records) {
  // After the name come the protocol's tag, request type, response type and confirm flag, in that
  // order. Trailing ones may be left off.
  records.insert(records.begin(), 0);
  return message(records, {name});
}
std::string group(const std::vector<std::string>& types,
                  const std::vector<std::string>& protos = {}) {
  // The protocol record is written only when there are protocols, so type-only bundles have a
  // single group record.
  if (protos.empty()) return message({0}, {array(types)});
  return message({0, 0}, {array(types), array(protos)});
}

// A bundle that loads gives the marker text, which matches none of the expected reasons. The
// failure message then shows that the bundle was accepted.
std::string refusal(const std::string& bundle) {
  std::string error;
  auto s = sproto::Schema::load(bundle, &error);
  return s ? "<loaded>" : error;
}

}  // namespace

TEST(SchemaLoad, ReadsTypesFieldsAndProtocols) {
  const sproto::CompileResult c = sproto::compile(
      ".Pt { x 0 : integer  kids 2 : *Pt  m 3 : *Kv()  byx 4 : *Pt(x)  d 5 : integer(3)  b 6 : "
      "binary }\n"
      ".Kv { k 1 : string  v 0 : double }\n"
      "hello 7 { request Pt  response nil }\n");
  ASSERT_TRUE(c.ok) << c.error;
  std::string error;
  auto s = sproto::Schema::load(c.bundle, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->types().size(), 2u);
  // Kv is written after Pt but has index 0, so type indexes do not follow the order of the schema
  // text.
  EXPECT_EQ(s->findType("Kv"), 0);
  EXPECT_EQ(s->findType("Pt"), 1);
  EXPECT_EQ(s->findType("Nope"), -1);
  const sproto::Type& pt = s->type(1);
  ASSERT_EQ(pt.fields.size(), 6u);
  const sproto::Field* kids = pt.findField("kids");
  ASSERT_TRUE(kids);
  EXPECT_EQ(kids->tag, 2);
  EXPECT_EQ(kids->kind, sproto::Kind::Struct);
  EXPECT_TRUE(kids->array);
  EXPECT_EQ(kids->type, 1);
  // Finding by tag and by name must give the same Field object, not an equal copy. Tag 1 is a gap
  // in Pt and gives null.
  EXPECT_EQ(pt.fieldByTag(2), kids);
  EXPECT_EQ(pt.fieldByTag(1), nullptr);
  const sproto::Field* m = pt.findField("m");
  EXPECT_TRUE(m->map);
  EXPECT_EQ(m->keyTag, 0);  // the lower tag of Kv is v
  // keyIndex and valueIndex are positions in the element type's field list, whereas keyTag is a
  // tag.
  EXPECT_EQ(s->type(0).fields[static_cast<size_t>(m->keyIndex)].name, "v");
  EXPECT_EQ(s->type(0).fields[static_cast<size_t>(m->valueIndex)].name, "k");
  const sproto::Field* byx = pt.findField("byx");
  // Naming a key with (x) sets keyTag but does not make the field a map; only the () form does.
  EXPECT_FALSE(byx->map);
  EXPECT_EQ(byx->keyTag, 0);
  const sproto::Field* d = pt.findField("d");
  EXPECT_EQ(d->decimals, 3);
  // The scale is ten to the number of decimals, so 3 decimals give 1000.
  EXPECT_EQ(d->scale, 1000.0);
  EXPECT_TRUE(pt.findField("b")->binary);
  ASSERT_EQ(s->protocols().size(), 1u);
  const sproto::Protocol* hello = s->protocolByName("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->tag, 7);
  EXPECT_EQ(hello->request, 1);
  // "response nil" names no type, so response is -1 just as it would be with no response at all.
  // The confirm flag tells the two apart.
  EXPECT_EQ(hello->response, -1);
  EXPECT_TRUE(hello->confirm);
  EXPECT_EQ(s->protocolByTag(7), hello);
  EXPECT_EQ(s->protocolByTag(8), nullptr);
}

// The protocols are written with tags 30, 10 and 20. The loaded list starts with tag 10, and each
// tag must still find its own protocol.
TEST(SchemaLoad, ProtocolsAreFoundByTagWhateverTheirOrder) {
  const std::string bundle =
      group({type("A", {integerField("x", 0)})},
            {protocol("c", {v(30)}), protocol("a", {v(10)}), protocol("b", {v(20), v(0)})});
  std::string error;
  auto s = sproto::Schema::load(bundle, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_EQ(s->protocols().size(), 3u);
  EXPECT_EQ(s->protocols()[0].name, "a");
  EXPECT_EQ(s->protocolByTag(20)->name, "b");
  EXPECT_EQ(s->protocolByTag(20)->request, 0);
  EXPECT_EQ(s->protocolByTag(30)->name, "c");
}

TEST(SchemaLoad, ProtocolRecordsAreReadByPosition) {
  // Peers read a merged skip "03 00" as one absent slot, so the next record
  // is the response: the loader reads it the same way.
  const std::string bundle =
      group({type("A", {}), type("B", {})}, {protocol("p", {v(1), 3, v(1)})});
  std::string error;
  auto s = sproto::Schema::load(bundle, &error);
  ASSERT_TRUE(s) << error;
  const sproto::Protocol* p = s->protocolByTag(1);
  // Under normal tag counting, the 3 would skip both request and response, and the last record
  // would become the confirm flag. By position, the 3 is only the empty request slot and v(1) is
  // response type 1, so confirm stays false.
  EXPECT_EQ(p->request, -1);
  EXPECT_EQ(p->response, 1);
  EXPECT_FALSE(p->confirm);
}

TEST(SchemaLoad, EmptyTypesAndTheSmallestBundle) {
  std::string error;
  // The type message here holds a name record and no field array.
  auto s = sproto::Schema::load(group({type("E", {})}), &error);
  ASSERT_TRUE(s) << error;
  EXPECT_TRUE(s->type(0).fields.empty());
  // A type whose field array is present but empty is read as having none.
  s = sproto::Schema::load(group({message({0, 0}, {"E", ""})}), &error);
  ASSERT_TRUE(s) << error;
  EXPECT_TRUE(s->type(0).fields.empty());
}

TEST(SchemaLoad, MalformedBundlesAreRefusedWithAReason) {
  // A valid type that cases reuse when the fault lies elsewhere, in the group, the protocols or
  // the bytes around it. Its name A also serves the repeated type name case.
  const std::string good = type("A", {integerField("x", 0)});
  // A chunk length whose 32-bit sum with 4 wraps to 0: a 32-bit bounds check
  // lets it through, the 64-bit one does not.
  const std::string wrapping = u16(1) + u16(0) + u32(0xfffffffcu) + std::string(8, 'x');
  // In the field rows, the records after the name are, in order, built-in kind, type index or
  // subtype, tag, array flag, key tag and map flag. For example S, v(0), v(0), v(1), v(5) is no
  // built-in, type 0, tag 0, an array, and key tag 5, which type A does not have.
  struct Case {
    const char* what;
    // Lengths are computed by the helpers from the data they get. Where an inner array is cut, the
    // outer chunk length still fits the shortened data, so the fault lies only inside.
    std::string bundle;
    // Part of the expected message, not all of it. It ties the refusal to the intended check, so a
    // bundle refused for another reason fails the case.
    const char* reason;
  } cases[] = {
      {"empty", "", "bundle too short"},
      {"empty schema", "\x00\x00", "bundle too short"},
      {"three group records", message({0, 0, 0}, {array({good}), "", ""}), "at most 2"},
      {"inline group record", message({v(0)}, {}) + "xx", "inline record"},
      {"group tag 2", message({3, 0}, {array({good})}), "unknown meta tag 2"},
      {"chunk past the end", u16(1) + u16(0) + u32(0xfffffffdu) + "xx", "runs past the end"},
      {"chunk length wrapping 32 bits", wrapping, "runs past the end"},
      {"truncated chunk length", u16(1) + u16(0) + "xx", "truncated chunk length"},
      {"header longer than the bundle", u16(200) + u16(0), "truncated header"},
      {"type array cut", message({0}, {chunk(good).substr(0, 10)}), "type array is truncated"},
      {"protocol array cut", message({0, 0}, {array({good}), "\x05\x00"}),
       "protocol array is truncated"},
      {"type with three records", group({message({0, 0, 0}, {"A", "", ""})}), "3 records"},
      {"type with an inline record", group({message({0, v(1)}, {"A"})}), "inline record"},
      {"type without a name", group({message({S, 0}, {array({integerField("x", 0)})})}), "no name"},
      {"trailing bytes in a type", group({good + "zz"}), "trailing bytes"},
      {"field meta tag 7", group({type("A", {field("x", {v(0), S, v(0), S, S, S, v(1)})})}),
       "unknown meta tag 7"},
      {"inline field name", group({type("A", {message({v(3), v(0), S, v(0)}, {})})}),
       "name is not a string"},
      {"buildin as a chunk", group({type("A", {message({0, 0, S, v(0)}, {"x", "y"})})}),
       "is not inline"},
      {"buildin 4", group({type("A", {field("x", {v(4), S, v(0)})})}), "unknown built-in kind 4"},
      {"type index past the table", group({type("A", {field("x", {S, v(1), v(0)})})}),
       "type index 1 outside the type table"},
      {"subtype on a boolean", group({type("A", {field("x", {v(1), v(0), v(0)})})}),
       "subtype on a boolean"},
      {"subtype on a double", group({type("A", {field("x", {v(3), v(1), v(0)})})}),
       "subtype on a boolean or double"},
      {"string subtype 2", group({type("A", {field("x", {v(2), v(2), v(0)})})}),
       "unknown string subtype"},
      {"ten decimal digits", group({type("A", {field("x", {v(0), v(10), v(0)})})}),
       "10 decimal digits"},
      {"repeated tag", group({type("A", {integerField("x", 1), integerField("y", 1)})}),
       "field tag 1 repeated"},
      {"tags out of order", group({type("A", {integerField("x", 2), integerField("y", 1)})}),
       "field tag 1 out of order"},
      {"repeated field name", group({type("A", {integerField("x", 0), integerField("x", 1)})}),
       "field name 'x' repeated"},
      {"field without a name", group({type("A", {message({S, v(0), S, v(0)}, {})})}), "no name"},
      {"field without a tag", group({type("A", {field("x", {v(0)})})}), "'x': no tag"},
      {"field without a kind", group({type("A", {field("x", {S, S, v(0)})})}), "'x': no kind"},
      {"repeated type name", group({good, good}), "type name 'A' repeated"},
      {"key on a plain field",
       group({type("A", {field("x", {S, v(0), v(0), S, v(0)}), integerField("k", 1)})}),
       "not an array of structs"},
      {"key on an integer array", group({type("A", {field("x", {v(0), S, v(0), v(1), v(0)})})}),
       "not an array of structs"},
      {"key naming no field", group({type("A", {field("x", {S, v(0), v(0), v(1), v(5)})})}),
       "key tag 5 names no field"},
      {"key naming a struct field",
       group({type("A", {field("s", {S, v(0), v(0)}), field("x", {S, v(0), v(1), v(1), v(0)})})}),
       "is not a single built-in value"},
      {"map of three fields",
       group({type("A", {integerField("a", 0), integerField("b", 1), integerField("c", 2)}),
              type("B", {field("m", {S, v(0), v(0), v(1), v(0), v(1)})})}),
       "needs two fields"},
      {"map flag without a key",
       group({type("A", {integerField("a", 0), field("m", {S, v(0), v(1), v(1), S, v(1)})})}),
       "map flag without a key"},
      {"protocol without a tag", group({good}, {protocol("p", {})}), "no name or tag"},
      {"protocol with a skipped tag", group({good}, {protocol("p", {S, v(0)})}), "no tag"},
      {"protocol without a name", group({good}, {message({S, v(1)}, {})}), "no name"},
      {"protocol tag as a chunk", group({good}, {message({0, 0}, {"p", "x"})}), "is not inline"},
      {"protocol request past the table", group({good}, {protocol("p", {v(1), v(1)})}),
       "type index 1 outside the type table"},
      {"protocol response past the table", group({good}, {protocol("p", {v(1), S, v(9)})}),
       "type index 9 outside the type table"},
      {"protocol with six records", group({good}, {protocol("p", {v(1), S, S, S, S})}),
       "unknown meta tag 5"},
      {"repeated protocol tag", group({good}, {protocol("p", {v(1)}), protocol("q", {v(1)})}),
       "protocol tag 1 repeated"},
      {"repeated protocol name", group({good}, {protocol("p", {v(1)}), protocol("p", {v(2)})}),
       "protocol name 'p' repeated"},
  };
  for (const Case& c : cases) {
    const std::string why = refusal(c.bundle);
    // The case's label and the actual message are printed, as the loop gives no other hint of
    // which row failed.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

// The loop tries each prefix, from the empty one to the bundle less its last byte. Any cut leaves
// a header or a chunk shorter than its count or length says, and the loader has to notice it at
// whichever level it falls.
TEST(SchemaLoad, EveryTruncationOfAGoodBundleIsRefused) {
  const sproto::CompileResult c = sproto::compile(
      ".Pt { x 0 : integer  kids 2 : *Pt  m 3 : *Kv() }  .Kv { k 1 : string  v 0 : double }\n"
      "hello 7 { request Pt  response nil }\n");
  ASSERT_TRUE(c.ok);
  for (size_t n = 0; n < c.bundle.size(); ++n) {
    // Declared inside the loop so that the text checked below comes from this load and not from an
    // earlier prefix.
    std::string error;
    EXPECT_FALSE(sproto::Schema::load(c.bundle.substr(0, n), &error)) << n;
    EXPECT_FALSE(error.empty());
  }
  // Bytes after the bundle are not read.
  std::string error;
  // This holds only at the outermost level: extra bytes inside a type's chunk are refused, as the
  // trailing bytes case above shows.
  EXPECT_TRUE(sproto::Schema::load(c.bundle + "trailing", &error)) << error;
}
