// Fuzz target: the packet codec's decoders on hostile bodies. The first byte
// picks the tagged decoder or the format-driven one; for the latter the next
// bytes describe a format (widths, floats, strings, lists, tuples, record
// lists), the rest is the body. Counts, lengths and nesting must be refused
// before they read past the body or build without bound.
#include <cstdint>
#include <vector>

#include "src/net/PacketCodec.h"
#include "tests/unit/net/ValueTree.h"

namespace {

using nettest::Fmt;

// A format from the bytes at `at`: one byte a node, lists and tuples take
// their element count from the low bits.
Fmt formatFrom(const uint8_t* data, size_t size, size_t& at, int depth) {
  if (at >= size || depth > 8) return nettest::I(1);
  const uint8_t b = data[at++];
  switch (b % 9) {
    case 0:
      return nettest::I(1);
    case 1:
      return nettest::I(2);
    case 2:
      return nettest::I(4);
    case 3:
      return nettest::I(8);
    case 4:
      return nettest::R((b & 0x10) ? 8.0 : 4.0);
    case 5:
      return nettest::S();
    case 6:
    case 7: {
      std::vector<Fmt> items;
      const int n = (b >> 4) % 4;
      for (int i = 0; i < n; ++i) items.push_back(formatFrom(data, size, at, depth + 1));
      return b % 9 == 6 ? nettest::L(items) : nettest::T(items);
    }
    default: {
      std::vector<Fmt> record;
      record.push_back(formatFrom(data, size, at, depth + 1));
      return nettest::L({nettest::I(-1), nettest::T(record)});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  nettest::TreeBuilder b;
  rpgcore::CPacketPop in;
  if (data[0] & 1) {
    in.Init(data + 1, static_cast<int>(size - 1));
    rpgcore::UnPackMarshalLoads(in, b);
    return 0;
  }
  size_t at = 1;
  const size_t formatBytes = (data[0] >> 1) % 16;
  Fmt format = formatFrom(data, at + formatBytes < size ? at + formatBytes : size, at, 0);
  in.Init(data + at, static_cast<int>(size - at));
  nettest::FmtAccess access;
  rpgcore::PyUnPack(access, &format, in, b);
  return 0;
}
