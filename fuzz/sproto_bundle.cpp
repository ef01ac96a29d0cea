// Fuzz target: the sproto bundle loader over arbitrary bytes. A bundle that
// loads must be usable: every type decodes a fixed message and encodes what
// it decoded, every protocol is found by tag and name, and the dump is made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "src/net/sproto/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto schema = sproto::Schema::load(std::span<const uint8_t>(data, size), &error);
  if (!schema) {
    if (error.empty()) std::abort();
    return 0;
  }
  // A message holding a chunk, an inline value and a skip: something for
  // most field kinds to read or refuse.
  static const std::string message(
      "\x04\x00\x00\x00\x04\x00\x03\x00\x06\x00\x00\x00\x02\x00\x00\x00", 16);
  const size_t types = schema->types().size() < 32 ? schema->types().size() : 32;
  for (size_t t = 0; t < types; ++t) {
    sproto::Value v;
    if (sproto::decodeValue(*schema, static_cast<int>(t), message, &v).ok) {
      std::string out;
      sproto::encodeValue(*schema, static_cast<int>(t), v, &out, &error);
    }
    if (schema->findType(schema->type(static_cast<int>(t)).name) < 0) std::abort();
  }
  for (const sproto::Protocol& p : schema->protocols()) {
    if (schema->protocolByTag(p.tag) != &p) std::abort();
    if (!schema->protocolByName(p.name)) std::abort();
  }
  schema->dump();
  return 0;
}
