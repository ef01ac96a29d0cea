// Every vector of the peers' vector file, byte for byte: the bundle compiled
// from the schema text, the value encoded, the encoding packed, and both the
// encoding and the unpacked packing decoded back to the value.
#include <gtest/gtest.h>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Pack.h"
#include "src/net/sproto/Rpc.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;

namespace {

std::shared_ptr<const sproto::Schema> load(const std::string& bundle) {
  std::string error;
  auto s = sproto::Schema::load(bundle, &error);
  EXPECT_TRUE(s) << error;
  return s;
}

}  // namespace

TEST(Vectors, EveryVectorByteForByte) {
  const Json& all = vectors();
  ASSERT_EQ(all.items.size(), 12u);
  for (const Json& v : all.items) {
    SCOPED_TRACE(v["name"].s);
    // The compiler makes the peers' bundle from the schema text.
    const sproto::CompileResult c = sproto::compile(v["schema_text"].s);
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.warnings.empty());
    EXPECT_EQ(toHex(c.bundle), v["bundle_hex"].s);

    auto schema = load(fromHex(v["bundle_hex"].s));
    ASSERT_TRUE(schema);
    const int type = schema->findType(v["type"].s);
    ASSERT_GE(type, 0);
    const sproto::Value value = toValue(*schema, type, v["value"]);

    std::string encoded, error;
    ASSERT_TRUE(sproto::encodeValue(*schema, type, value, &encoded, &error)) << error;
    EXPECT_EQ(toHex(encoded), v["encoded_hex"].s);
    const std::string packed = sproto::pack(encoded);
    EXPECT_EQ(toHex(packed), v["packed_hex"].s);

    // Decoding the encoding gives the value and consumes all of it.
    sproto::Value back;
    sproto::DecodeResult r = sproto::decodeValue(*schema, type, encoded, &back);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.consumed, encoded.size());
    EXPECT_EQ(back, value) << sproto::toJson(back);

    // Unpacking restores the encoding plus up to 7 zero bytes, which the
    // decoder leaves unread.
    std::string unpacked;
    ASSERT_TRUE(sproto::unpack(packed, &unpacked, &error)) << error;
    EXPECT_EQ(unpacked.size() % 8, 0u);
    EXPECT_EQ(unpacked.substr(0, encoded.size()), encoded);
    EXPECT_EQ(unpacked.find_first_not_of('\0', encoded.size()), std::string::npos);
    EXPECT_LT(unpacked.size() - encoded.size(), 8u);
    r = sproto::decodeValue(*schema, type, unpacked, &back);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.consumed, encoded.size());
    EXPECT_EQ(back, value);

    // The dump is schema text that compiles to the same bundle.
    const sproto::CompileResult again = sproto::compile(schema->dump());
    ASSERT_TRUE(again.ok) << again.error << "\n" << schema->dump();
    EXPECT_EQ(toHex(again.bundle), v["bundle_hex"].s) << schema->dump();
  }
}

TEST(Vectors, LongRunVectorInFull) {
  // Vector 12: a 2100-byte string packs as a 256-word run, a 6-word run and a
  // normal word (2109 bytes).
  const Json& v = vectors().items[11];
  ASSERT_EQ(v["name"].s, "pack_long_run");
  auto schema = load(fromHex(v["bundle_hex"].s));
  ASSERT_TRUE(schema);
  std::string body;
  for (int i = 0; i < 210; ++i) body += "abcdefghij";
  sproto::Value value = sproto::Value::makeStruct();
  value.set("body", sproto::Value::makeBytes(body));
  std::string encoded, error;
  ASSERT_TRUE(sproto::encodeValue(*schema, 0, value, &encoded, &error));
  EXPECT_EQ(toHex(encoded.substr(0, 8)), "0100000034080000");
  const std::string packed = sproto::pack(encoded);
  EXPECT_EQ(packed.size(), 2109u);
  EXPECT_EQ(toHex(packed.substr(0, 6)), "31013408ffff");
  EXPECT_EQ(packed.substr(6, 2048), body.substr(0, 2048));
  EXPECT_EQ(toHex(packed.substr(2054, 2)), "ff05");
  EXPECT_EQ(packed.substr(2056, 48), body.substr(2048, 48));
  EXPECT_EQ(toHex(packed.substr(2104)), "0f6768696a");
}

TEST(Vectors, RpcRequestAndReplyOfPing) {
  const Json& v = vectors().items[8];
  ASSERT_EQ(v["name"].s, "rpc_request_header");
  auto schema = load(fromHex(v["bundle_hex"].s));
  ASSERT_TRUE(schema);
  std::string error;
  auto client = sproto::RpcHost::create(schema, &error);
  auto server = sproto::RpcHost::create(schema, &error);
  ASSERT_TRUE(client && server) << error;
  const sproto::Protocol* ping = schema->protocolByName("ping");
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping, schema->protocolByTag(1));

  const Json& rq = v["rpc"]["request"];
  const int reqType = schema->findType(rq["body_type"].s);
  ASSERT_EQ(reqType, ping->request);
  const sproto::Value body = toValue(*schema, reqType, rq["body"]);
  std::string packed;
  ASSERT_TRUE(client->request(*ping, &body, 42, nullptr, &packed, &error)) << error;
  EXPECT_EQ(toHex(packed), rq["packed_hex"].s);
  EXPECT_EQ(client->pendingCount(), 1u);

  sproto::RpcHost::Message m;
  ASSERT_TRUE(server->dispatch(packed, &m, &error)) << error;
  EXPECT_TRUE(m.isRequest);
  EXPECT_EQ(m.protocol, ping);
  EXPECT_EQ(m.session, 42);
  EXPECT_EQ(m.body, body);

  const Json& rs = v["rpc"]["response"];
  const sproto::Value answer = toValue(*schema, ping->response, rs["body"]);
  ASSERT_TRUE(server->response(*ping, 42, &answer, nullptr, &packed, &error)) << error;
  EXPECT_EQ(toHex(packed), rs["packed_hex"].s);
  ASSERT_TRUE(client->dispatch(packed, &m, &error)) << error;
  EXPECT_FALSE(m.isRequest);
  EXPECT_EQ(m.protocol, ping);
  EXPECT_EQ(m.body, answer);
  EXPECT_EQ(client->pendingCount(), 0u);
  // The same reply again answers no pending session.
  EXPECT_FALSE(client->dispatch(packed, &m, &error));
  EXPECT_NE(error.find("unknown session 42"), std::string::npos) << error;
}

TEST(Vectors, RpcProtocolsWithoutBodies) {
  auto schema = load(fromHex(vectors().items[8]["bundle_hex"].s));
  ASSERT_TRUE(schema);
  std::string error, packed;
  auto client = sproto::RpcHost::create(schema, &error);
  auto server = sproto::RpcHost::create(schema, &error);
  struct Case {
    const char* name;
    int request, response;
    bool confirm;
  } cases[] = {
      {"post", schema->findType("Note"), -1, false},
      {"bye", -1, -1, true},
      {"idle", -1, -1, false},
      {"ask", -1, schema->findType("Note"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sproto::Protocol* p = schema->protocolByName(c.name);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->request, c.request);
    EXPECT_EQ(p->response, c.response);
    EXPECT_EQ(p->confirm, c.confirm);
    EXPECT_EQ(p->hasResponse(), c.confirm || c.response >= 0);
  }
  // "response nil": the reply is the header alone.
  const sproto::Protocol* bye = schema->protocolByName("bye");
  ASSERT_TRUE(client->request(*bye, nullptr, 7, nullptr, &packed, &error)) << error;
  sproto::RpcHost::Message m;
  ASSERT_TRUE(server->dispatch(packed, &m, &error)) << error;
  EXPECT_EQ(m.protocol, bye);
  ASSERT_TRUE(server->response(*bye, 7, nullptr, nullptr, &packed, &error));
  std::string header;
  ASSERT_TRUE(sproto::unpack(packed, &header, &error));
  EXPECT_EQ(toHex(header.substr(0, 6)), "020001001000");
  ASSERT_TRUE(client->dispatch(packed, &m, &error)) << error;
  EXPECT_EQ(m.body.kind, sproto::ValueKind::Nil);
  // A request type needs its body.
  const sproto::Protocol* post = schema->protocolByName("post");
  EXPECT_FALSE(client->request(*post, nullptr, std::nullopt, nullptr, &packed, &error));
  // A header type without the convention's fields is refused.
  EXPECT_FALSE(sproto::RpcHost::create(schema, &error, "Note"));
  EXPECT_FALSE(sproto::RpcHost::create(schema, &error, "nope"));
}
