// The message decoder: one pass over the records of each struct, fields found
// by walking the schema's tag-ordered field list beside the ascending wire
// tags. Every length is checked against what remains of its enclosing chunk
// before anything is read.
#include <cstring>

#include "src/net/sproto/Codec.h"
#include "src/net/sproto/Wire.h"

namespace sproto {
namespace {

// Reads one message and reports its values to a Sink as it goes. decode checks the type index and
// starts decodeStruct, which turns records into tags and passes chunk data to chunk; that calls
// array or nested, and nested comes back to decodeStruct one level deeper. Failures travel up as
// false: fail keeps the reason, sink marks a refusal by the receiver, and prefix adds field names
// on the way out for result to join. This state is never reset, so a Decoder serves a single
// message.
class Decoder {
 public:
  Decoder(const Schema& schema, Sink& sink) : schema_(schema), sink_(sink) {}

  // Sets *consumed only on success. size may be larger than the struct needs, so a caller that
  // wants an exact fit compares the two itself.
  bool decodeStruct(int type, const uint8_t* p, uint64_t size, int depth, uint64_t* consumed);

  DecodeResult result(bool ok, uint64_t consumed) const {
    DecodeResult r;
    r.ok = ok;
    r.consumed = ok ? static_cast<size_t>(consumed) : 0;
    r.sinkFailed = sinkFailed_;
    if (!ok && !sinkFailed_) r.error = path_.empty() ? reason_ : path_ + ": " + reason_;
    return r;
  }

 private:
  bool fail(std::string why) {
    reason_ = std::move(why);
    return false;
  }
  bool sink(bool ok) {
    if (!ok) sinkFailed_ = true;
    return ok;
  }
  // Puts the field (with the failed element's index, when an array element
  // failed) in front of the failure's path; returns false.
  bool prefix(const Field& f) {
    // Taken and cleared at once, so the index goes to the array field and not to the structs
    // around it. A bad hp in the third element of items gives "hp" first, then "items[2].hp".
    const int64_t index = failIndex_;
    failIndex_ = -1;
    // No path is needed, since result leaves the error empty when the sink refused.
    if (sinkFailed_) return false;
    std::string seg = f.name;
    if (index >= 0) seg += "[" + std::to_string(index) + "]";
    path_ = path_.empty() ? seg : seg + "." + path_;
    return false;
  }

  bool integerValue(const Field& f, int64_t v) {
    // A decimal travels as a scaled integer: with a scale of 100, the value 1234 reaches the sink
    // as 12.34.
    return sink(f.isDecimal() ? sink_.real(f, static_cast<double>(v) / f.scale)
                              : sink_.integer(f, v));
  }
  // A double from 8 bytes, or (as peers accept) 4 bytes sign-extended and
  // taken as the bits of a double.
  bool doubleValue(const Field& f, const uint8_t* p, int width) {
    const uint64_t bits =
        width == 8
            ? wire::u64(p)
            : static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(wire::u32(p))));
    double d;
    std::memcpy(&d, &bits, 8);
    return sink(sink_.real(f, d));
  }
  bool nested(const Field& f, const uint8_t* p, uint32_t size, int depth) {
    if (!sink(sink_.beginStruct(f))) return false;
    uint64_t used = 0;
    if (!decodeStruct(f.type, p, size, depth + 1, &used)) return false;
    // used never exceeds size, so the subtraction in the message cannot wrap.
    if (used != size)
      return fail("struct leaves " + std::to_string(size - used) + " bytes of its chunk unread");
    return sink(sink_.endStruct(f));
  }
  bool chunk(const Field& f, const uint8_t* p, uint32_t size, int depth);
  bool array(const Field& f, const uint8_t* p, uint32_t size, int depth);

  const Schema& schema_;
  Sink& sink_;
  bool sinkFailed_ = false;
  int64_t failIndex_ = -1;  // element of the array whose nested struct failed
  std::string reason_;
  std::string path_;
};

bool Decoder::chunk(const Field& f, const uint8_t* p, uint32_t size, int depth) {
  if (f.array) return array(f, p, size, depth);
  switch (f.kind) {
    case Kind::Integer:
      // The cast to int32_t extends the sign, so four ff bytes are -1 and not 4294967295.
      if (size == 4) return integerValue(f, static_cast<int32_t>(wire::u32(p)));
      if (size == 8) return integerValue(f, static_cast<int64_t>(wire::u64(p)));
      return fail("integer of " + std::to_string(size) + " bytes");
    case Kind::Boolean:
      return fail("boolean in a chunk");
    case Kind::Double:
      if (size == 8 || size == 4) return doubleValue(f, p, static_cast<int>(size));
      return fail("double of " + std::to_string(size) + " bytes");
    case Kind::String:
      return sink(sink_.bytes(f, std::string_view(reinterpret_cast<const char*>(p), size)));
    case Kind::Struct:
      return nested(f, p, size, depth);
  }
  return fail("unknown kind");
}

bool Decoder::array(const Field& f, const uint8_t* p, uint32_t size, int depth) {
  const uint64_t len = size;
  switch (f.kind) {
    case Kind::Integer:
    case Kind::Double: {
      // No bytes and a lone width byte both mean an empty array. Returning here keeps p[0] from
      // being read when there is none.
      if (len <= 1) return sink(sink_.beginArray(f, 0)) && sink(sink_.endArray(f));
      const int width = p[0];
      if (width != 4 && width != 8) return fail("array element width " + std::to_string(width));
      // A chunk of 13 bytes with width 4 holds 12 / 4 = 3 elements; with width 8 a remainder of 4
      // makes it an error.
      if ((len - 1) % static_cast<uint64_t>(width) != 0)
        return fail("array of " + std::to_string(len - 1) + " bytes is not a whole number of " +
                    std::to_string(width) + "-byte elements");
      const uint64_t count = (len - 1) / static_cast<uint64_t>(width);
      if (!sink(sink_.beginArray(f, static_cast<size_t>(count)))) return false;
      const uint8_t* e = p + 1;
      for (uint64_t i = 0; i < count; ++i, e += width) {
        bool ok;
        if (f.kind == Kind::Double) {
          ok = doubleValue(f, e, width);
        } else {
          ok = integerValue(f, width == 8 ? static_cast<int64_t>(wire::u64(e))
                                          : static_cast<int32_t>(wire::u32(e)));
        }
        if (!ok) return false;
      }
      return sink(sink_.endArray(f));
    }
    case Kind::Boolean: {
      // Elements are one byte each with no width byte in front, so the chunk length is the count.
      if (!sink(sink_.beginArray(f, static_cast<size_t>(len)))) return false;
      for (uint64_t i = 0; i < len; ++i) {
        if (!sink(sink_.boolean(f, p[i] != 0))) return false;
      }
      return sink(sink_.endArray(f));
    }
    case Kind::String:
    case Kind::Struct: {
      // First pass: count the elements and check that each lies inside the
      // array, so the sink can size its list and never sees a torn array.
      uint64_t count = 0;
      for (uint64_t pos = 0; pos < len; ++count) {
        if (len - pos < 4) return fail("element " + std::to_string(count) + " length is cut off");
        const uint64_t n = wire::u32(p + pos);
        // Compared by subtraction, which cannot wrap because at least 4 bytes remain. With len 6
        // and a first length of 3, 3 is more than 6 - 0 - 4 = 2, so the array is refused.
        if (n > len - pos - 4)
          return fail("element " + std::to_string(count) + " runs past the array");
        pos += 4 + n;
      }
      if (!sink(sink_.beginArray(f, static_cast<size_t>(count)))) return false;
      uint64_t pos = 0;
      for (uint64_t i = 0; i < count; ++i) {
        // This pass needs no bounds checks, as the first one walked the same lengths.
        const uint32_t n = wire::u32(p + pos);
        const uint8_t* e = p + pos + 4;
        pos += 4 + static_cast<uint64_t>(n);
        if (f.kind == Kind::String) {
          if (!sink(sink_.bytes(f, std::string_view(reinterpret_cast<const char*>(e), n))))
            return false;
        } else if (!nested(f, e, n, depth)) {
          // Left for prefix, which decodeStruct calls once this array's chunk has returned false.
          failIndex_ = static_cast<int64_t>(i);
          return false;
        }
      }
      return sink(sink_.endArray(f));
    }
  }
  return fail("unknown kind");
}

bool Decoder::decodeStruct(int type, const uint8_t* p, uint64_t size, int depth,
                           uint64_t* consumed) {
  // The top-level struct is depth 1. The limit also bounds the recursion through nested.
  if (depth > kMaxDepth)
    return fail("structs nested deeper than " + std::to_string(kMaxDepth) + " levels");
  if (size < 2) return fail("truncated header");
  const uint64_t n = wire::u16(p);
  const uint64_t header = 2 + 2 * n;
  if (size < header) return fail("truncated header");
  const std::vector<Field>& fields = schema_.type(type).fields;
  const size_t nf = fields.size();
  size_t fi = 0;
  // Starts one before the first tag because the loop advances it for each record. Records 4, 3, 0
  // mean tag 0 with the value 1, a skip over tags 1 and 2, then a chunk for tag 3.
  int64_t tag = -1;
  uint64_t pos = header;
  for (uint64_t i = 0; i < n; ++i) {
    const uint32_t r = wire::u16(p + 2 + 2 * i);
    ++tag;
    if (r & 1) {
      tag += r >> 1;
      continue;
    }
    while (fi < nf && fields[fi].tag < tag) ++fi;
    // Wire tags only rise, so fi never has to go back and the struct takes one walk over its field
    // list.
    const Field* f = fi < nf && fields[fi].tag == tag ? &fields[fi] : nullptr;
    if (r == 0) {
      if (size - pos < 4) return fail("truncated chunk length");
      const uint64_t len = wire::u32(p + pos);
      if (len > size - pos - 4)
        return fail("chunk of " + std::to_string(len) + " bytes runs past the end");
      const uint8_t* data = p + pos + 4;
      // Moved past the data before the field is considered, so an unknown tag's chunk is stepped
      // over and the next length is read from the right place.
      pos += 4 + len;
      if (!f) continue;  // a tag this schema does not know
      if (!chunk(*f, data, static_cast<uint32_t>(len), depth)) return prefix(*f);
      continue;
    }
    if (!f) continue;
    // r is even and at least 2 here, so v runs from 0 to 32766. For a boolean, 2 is false and 4 is
    // true.
    const int64_t v = r / 2 - 1;
    bool ok;
    if (f->array) {
      ok = fail("inline value for an array");
    } else if (f->kind == Kind::Integer) {
      ok = integerValue(*f, v);
    } else if (f->kind == Kind::Boolean) {
      ok = sink(sink_.boolean(*f, v != 0));
    } else {
      ok = fail("inline value for a non-integer field");
    }
    if (!ok) return prefix(*f);
  }
  *consumed = pos;
  return true;
}

}  // namespace

DecodeResult decode(const Schema& schema, int type, std::span<const uint8_t> data, Sink& sink) {
  Decoder d(schema, sink);
  // decodeStruct passes the index straight to the schema, so its range is settled here.
  if (type < 0 || static_cast<size_t>(type) >= schema.types().size()) {
    DecodeResult r;
    r.error = "no such type";
    return r;
  }
  uint64_t consumed = 0;
  // An empty span may carry a null pointer; decodeStruct fails on sizes below 2 before it reads
  // anything.
  const bool ok = d.decodeStruct(type, data.data(), data.size(), 1, &consumed);
  return d.result(ok, consumed);
}

DecodeResult decode(const Schema& schema, int type, std::string_view data, Sink& sink) {
  return decode(
      schema, type,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), sink);
}

}  // namespace sproto
