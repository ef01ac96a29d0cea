// Random schemas and random values: everything encoded decodes back to the
// same value, re-encodes to the same bytes and survives packing; the dump of
// every schema compiles back to its bundle; and no mutation of a valid
// message or bundle makes the decoder or the loader misbehave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Pack.h"
#include "tests/unit/sproto/SprotoTestUtil.h"

using namespace sprototest;
using sproto::Value;

namespace {

// One seeded engine drives all the choices, so a failure repeats from the seed alone. Adding,
// removing or reordering a draw changes every schema and value that comes after it.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  // The result lies in 0 to n - 1. n must not be zero, since the modulo would be undefined, so
  // callers check for empty containers or add one to the size.
  uint64_t below(uint64_t n) { return rng() % n; }
  // chance(30) is true for the 30 values 0 to 29 out of 100.
  bool chance(int percent) { return below(100) < static_cast<uint64_t>(percent); }
};

// A random schema in the text language: types T0..Tn (some with a nested
// type N), fields of every kind, struct references, both map forms.
std::string randomSchema(Gen& g) {
  struct F {
    int tag;
    std::string kind;  // the type's text
    bool array;
    int ref;  // referenced type Tk, -1 for built-ins and N
  };
  static const char* const kBuiltins[] = {"integer", "boolean",    "string",     "binary",
                                          "double",  "integer(0)", "integer(2)", "integer(9)"};
  const int types = 1 + static_cast<int>(g.below(5));
  // The fields of all types are drawn before any text is written, because a field may refer to a
  // later type and the choice of a key needs the full field list of its target.
  std::vector<std::vector<F>> fields(static_cast<size_t>(types));
  std::vector<bool> nested(static_cast<size_t>(types));
  for (int t = 0; t < types; ++t) {
    nested[static_cast<size_t>(t)] = g.chance(30);
    const size_t n = g.below(7);
    auto& fs = fields[static_cast<size_t>(t)];
    while (fs.size() < n) {
      // Four tags in five come from 0 to 11, which gives neighbouring tags and small gaps. The
      // others go up to 32766 and leave wide gaps.
      const int tag =
          g.chance(80) ? static_cast<int>(g.below(12)) : static_cast<int>(g.below(32767));
      // A tag already used in this type is drawn again. The loop can end because a type has at
      // most 6 fields and the small range alone offers 12 tags.
      if (std::any_of(fs.begin(), fs.end(), [&](const F& f) { return f.tag == tag; })) continue;
      F f{tag, "", g.chance(40), -1};
      if (g.chance(70)) {
        f.kind = kBuiltins[g.below(std::size(kBuiltins))];
      } else if (nested[static_cast<size_t>(t)] && g.chance(30)) {
        f.kind = "N";
      } else {
        // The target may be the type itself or one that leads back to it, so schemas can be
        // recursive.
        f.ref = static_cast<int>(g.below(static_cast<uint64_t>(types)));
        f.kind = "T" + std::to_string(f.ref);
      }
      fs.push_back(f);
    }
  }
  // A key must be a single built-in value. Testing ref alone is not enough, as a field of the
  // nested type N also keeps ref at -1.
  auto usableKey = [](const F& f) { return f.ref < 0 && f.kind != "N" && !f.array; };
  std::string text;
  for (int t = 0; t < types; ++t) {
    text += ".T" + std::to_string(t) + " {\n";
    if (nested[static_cast<size_t>(t)]) text += "  .N { v 0 : integer  w 1 : string }\n";
    const auto& fs = fields[static_cast<size_t>(t)];
    for (size_t i = 0; i < fs.size(); ++i) {
      const F& f = fs[i];
      std::string kind = f.kind;
      if (f.array && f.ref >= 0 && g.chance(60)) {
        const auto& target = fields[static_cast<size_t>(f.ref)];
        std::vector<size_t> keys;
        for (size_t k = 0; k < target.size(); ++k) {
          if (usableKey(target[k])) keys.push_back(k);
        }
        if (!keys.empty()) kind += "(f" + std::to_string(keys[g.below(keys.size())]) + ")";
        // The map form needs a target of exactly two fields and takes the lower tag as key. With
        // tags 9 and 4, the field with tag 4 must be usable as a key, although it was drawn
        // second. This form replaces a key chosen just above.
        if (target.size() == 2 && g.chance(50)) {
          const F& lower = target[0].tag < target[1].tag ? target[0] : target[1];
          if (usableKey(lower)) kind = f.kind + "()";
        }
      }
      // Names follow the order of drawing and tags are random, so the compiler also gets fields
      // that are out of tag order.
      text += "  f" + std::to_string(i) + " " + std::to_string(f.tag) + " : " +
              (f.array ? "*" : "") + kind + "\n";
    }
    text += "}\n";
  }
  // below(3) is at most 2, so no more than two protocols are written. Their tags are 0 and 7 and
  // cannot collide.
  for (int p = 0; p < static_cast<int>(g.below(3)); ++p) {
    text += "p" + std::to_string(p) + " " + std::to_string(p * 7) + " { request T" +
            std::to_string(g.below(static_cast<uint64_t>(types))) + " }\n";
  }
  return text;
}

// Declared ahead because randomStruct and randomElement call each other.
Value randomElement(Gen& g, const sproto::Schema& s, const sproto::Field& f, int depth);

Value randomStruct(Gen& g, const sproto::Schema& s, int type, int depth) {
  Value v = Value::makeStruct();
  for (const sproto::Field& f : s.type(type).fields) {
    // About a quarter of the fields are left unset, so encoding has to skip tags.
    if (g.chance(25)) continue;
    // This ends the recursion for types that contain themselves. The outermost struct has depth 0
    // and each nested one adds 1, so structs at depth 4 get no struct fields.
    if (f.kind == sproto::Kind::Struct && depth >= 4) continue;
    if (f.array) {
      Value a = Value::makeArray();
      // The length is 0 to 4. An empty array is still set on the value, which differs from leaving
      // the field out.
      const int n = static_cast<int>(g.below(5));
      for (int i = 0; i < n; ++i) a.items.push_back(randomElement(g, s, f, depth));
      v.set(f.name, std::move(a));
    } else {
      v.set(f.name, randomElement(g, s, f, depth));
    }
  }
  return v;
}

Value randomElement(Gen& g, const sproto::Schema& s, const sproto::Field& f, int depth) {
  switch (f.kind) {
    case sproto::Kind::Integer: {
      if (f.isDecimal()) {
        // A value whose scaled form is an exact integer of up to 15 digits.
        const int64_t n = static_cast<int64_t>(g.below(2000000000000000ull)) - 1000000000000000ll;
        return Value::makeReal(static_cast<double>(n) / f.scale);
      }
      // The edges sit where the encoded form changes. An inline value is stored as (x + 1) * 2 in
      // 16 bits, so 32766 gives 65534 and fits while 32767 gives 65536 and does not. The values
      // around the INT32 limits test the step from 32 to 64 bits.
      static const int64_t edges[] = {0,
                                      1,
                                      32766,
                                      32767,
                                      -1,
                                      INT32_MIN,
                                      INT32_MAX,
                                      int64_t(INT32_MAX) + 1,
                                      int64_t(INT32_MIN) - 1,
                                      INT64_MIN,
                                      INT64_MAX};
      if (g.chance(50)) return Value::makeInteger(edges[g.below(std::size(edges))]);
      // The random shift spreads the magnitudes: a shift of 0 keeps all 64 bits, and a shift of 63
      // leaves only 0 or -1.
      return Value::makeInteger(static_cast<int64_t>(g.rng()) >> g.below(64));
    }
    case sproto::Kind::Boolean:
      return Value::makeBoolean(g.chance(50));
    case sproto::Kind::Double: {
      const uint64_t bits = g.rng();
      double d;
      std::memcpy(&d, &bits, 8);
      // A NaN is not equal to itself and would fail the comparison after decoding. Infinities are
      // replaced along with it.
      if (!std::isfinite(d)) d = 0.25;
      return Value::makeReal(d);
    }
    case sproto::Kind::String: {
      std::string b(g.below(40), '\0');
      // Any byte may appear, zeros and invalid UTF-8 included, in text fields as well as binary
      // ones.
      for (char& c : b) c = static_cast<char>(g.below(256));
      return Value::makeBytes(b, f.binary);
    }
    case sproto::Kind::Struct:
      return randomStruct(g, s, f.type, depth + 1);
  }
  return Value();
}

}  // namespace

TEST(Property, RandomValuesOfRandomSchemasRoundTrip) {
  Gen g(20240617);
  int messages = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string text = randomSchema(g);
    const sproto::CompileResult c = sproto::compile(text);
    ASSERT_TRUE(c.ok) << c.error << "\n" << text;
    std::string error;
    auto s = sproto::Schema::load(c.bundle, &error);
    ASSERT_TRUE(s) << error << "\n" << text;
    // The dump must carry all that the bundle holds, since compiling it again has to give the same
    // bytes.
    const sproto::CompileResult again = sproto::compile(s->dump());
    ASSERT_TRUE(again.ok) << again.error << "\n" << s->dump();
    EXPECT_EQ(again.bundle, c.bundle) << text << "\n" << s->dump();

    for (int i = 0; i < 10; ++i) {
      const int type = static_cast<int>(g.below(s->types().size()));
      const Value v = randomStruct(g, *s, type, 0);
      std::string encoded;
      ASSERT_TRUE(sproto::encodeValue(*s, type, v, &encoded, &error)) << error;
      Value back;
      sproto::DecodeResult r = sproto::decodeValue(*s, type, encoded, &back);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.consumed, encoded.size());
      ASSERT_EQ(back, v) << text << "\n" << sproto::toJson(v) << "\n" << sproto::toJson(back);
      std::string again2;
      ASSERT_TRUE(sproto::encodeValue(*s, type, back, &again2, &error));
      EXPECT_EQ(again2, encoded);
      // Unpacked data may end in up to 7 padding zeros, so only the decoded value is compared
      // here, not the consumed length.
      std::string unpacked;
      ASSERT_TRUE(sproto::unpack(sproto::pack(encoded), &unpacked, &error));
      r = sproto::decodeValue(*s, type, unpacked, &back);
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(back, v);
      ++messages;
    }
  }
  // 300 rounds of 10 messages each.
  EXPECT_EQ(messages, 3000);
}

TEST(Property, MutatedMessagesAndBundlesNeverMisbehave) {
  // Every mutation either decodes or is refused with a reason; under the
  // sanitizers any read outside the input would stop the test.
  Gen g(7);
  for (int round = 0; round < 100; ++round) {
    const sproto::CompileResult c = sproto::compile(randomSchema(g));
    ASSERT_TRUE(c.ok);
    std::string error;
    auto s = sproto::Schema::load(c.bundle, &error);
    ASSERT_TRUE(s);
    const int type = static_cast<int>(g.below(s->types().size()));
    std::string encoded;
    ASSERT_TRUE(sproto::encodeValue(*s, type, randomStruct(g, *s, type, 0), &encoded, &error));
    for (int m = 0; m < 50; ++m) {
      std::string bad = encoded;
      const int kind = static_cast<int>(g.below(3));
      // An empty message cannot have a byte overwritten, as below(0) would divide by zero, so it
      // goes to the insertion branch.
      if (kind == 0 && !bad.empty()) {
        bad[g.below(bad.size())] = static_cast<char>(g.below(256));
      } else if (kind == 1) {
        // The new length may equal the old one, and an overwrite may write the same byte back. A
        // mutated message can therefore still be valid, and the check below accepts either
        // outcome.
        bad.resize(g.below(bad.size() + 1));
      } else {
        bad.insert(g.below(bad.size() + 1), 1, static_cast<char>(g.below(256)));
      }
      // An exact-size heap copy, so a read past the end is caught.
      std::vector<uint8_t> exact(bad.begin(), bad.end());
      Value v;
      const sproto::DecodeResult r = sproto::decodeValue(
          *s, type, std::string_view(reinterpret_cast<const char*>(exact.data()), exact.size()),
          &v);
      // A success must not claim more bytes than it was given, and a refusal must carry a message.
      EXPECT_TRUE(r.ok ? r.consumed <= exact.size() : !r.error.empty());

      std::string badBundle = c.bundle;
      badBundle[g.below(badBundle.size())] = static_cast<char>(g.below(256));
      std::vector<uint8_t> exactBundle(badBundle.begin(), badBundle.end());
      auto loaded = sproto::Schema::load(std::span<const uint8_t>(exactBundle), &error);
      if (loaded) {
        // A bundle that loads is sound enough to encode and decode with.
        const int t = static_cast<int>(g.below(loaded->types().size() + 1)) - 1;
        if (t >= 0) {
          Value any;
          // The message was encoded for the schema before mutation, so it may be refused here.
          // Both results are ignored, since the point is that decoding, and then encoding whatever
          // was decoded, runs without a bad access.
          sproto::decodeValue(*loaded, t, encoded, &any);
          std::string out;
          sproto::encodeValue(*loaded, t, any, &out, &error);
        }
        loaded->dump();
      }
    }
  }
}
