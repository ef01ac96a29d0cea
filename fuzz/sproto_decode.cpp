// Fuzz target: the sproto decoder over arbitrary messages of a schema with
// every field kind, recursion and both map forms. The first byte picks the
// type. Whatever decodes must encode again, and (decimals aside, whose
// scaling may round) decode back to the same value from the canonical bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/net/sproto/Compiler.h"
#include "src/net/sproto/Value.h"

namespace {

const char kSchema[] =
    ".Pet { name 0 : string  legs 1 : integer  tame 2 : boolean  friends 3 : *Pet\n"
    "       ratio 4 : double  raw 5 : binary  tags 6 : *string  nums 7 : *integer\n"
    "       flags 8 : *boolean  reals 9 : *double  best 10 : Pet  byname 11 : *Pet(name)\n"
    "       pairs 12 : *Pair()  far 300 : integer }\n"
    ".Pair { k 0 : integer  v 1 : string }\n"
    ".Measure { ratio 0 : double  price 1 : integer(2)  temps 2 : *integer(1)  dist 3 : integer(3) "
    "}\n";

const sproto::Schema& schema() {
  static const std::shared_ptr<const sproto::Schema> s = [] {
    std::string error;
    auto loaded = sproto::Schema::load(sproto::compile(kSchema).bundle, &error);
    if (!loaded) std::abort();
    return loaded;
  }();
  return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const sproto::Schema& s = schema();
  const int type = data[0] % static_cast<int>(s.types().size());
  // An exact-size copy, so any read past the message is caught.
  const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
  sproto::Value v;
  const sproto::DecodeResult r = sproto::decodeValue(s, type, message, &v);
  if (!r.ok) {
    if (r.error.empty()) std::abort();
    return 0;
  }
  if (r.consumed > message.size()) std::abort();
  std::string canonical, error;
  const bool decimals = s.type(type).name == "Measure";
  if (!sproto::encodeValue(s, type, v, &canonical, &error)) {
    if (!decimals) std::abort();
    return 0;
  }
  sproto::Value back;
  if (!sproto::decodeValue(s, type, canonical, &back).ok) std::abort();
  if (!decimals && !(back == v)) std::abort();
  sproto::toJson(v);
  return 0;
}
