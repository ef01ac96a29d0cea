// The message encoder. A struct is written in place at the end of the output:
// room for the largest possible header first, then each present field's
// chunk as the source writes it, then the header is closed up over the unused
// record slots. Nested structs and arrays are written the same way, so a
// message is built in one buffer with one move of its data per struct level.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "src/net/sproto/Codec.h"
#include "src/net/sproto/Wire.h"

namespace sproto {

class Encoder {
 public:
  Encoder(const Schema& schema, std::string* out, size_t maxSize)
      : schema_(schema),
        out_(*out),
        data_(reinterpret_cast<uint8_t*>(out->data())),
        room_(out->size()),
        start_(out->size()),
        len_(out->size()),
        maxSize_(maxSize) {}

  bool encodeStruct(int type, StructSource& source, int depth);

  bool fail(std::string why) {
    if (!failed_) {
      failed_ = true;
      reason_ = std::move(why);
    }
    return false;
  }
  bool failed() const { return failed_; }
  std::string error() const { return path_.empty() ? reason_ : path_ + ": " + reason_; }

  // Adds a field (and element index) in front of the failure's path.
  void prefix(const Field& f, int index) {
    std::string seg = f.name;
    if (index >= 0) seg += "[" + std::to_string(index) + "]";
    path_ = path_.empty() ? seg : seg + "." + path_;
  }

  bool checkSize() {
    if (len_ - start_ > maxSize_) return tooLarge();
    return true;
  }
  [[gnu::cold]] bool tooLarge() {
    return fail("message larger than " + std::to_string(maxSize_) + " bytes");
  }

  // The output is written through a length of our own over a string grown
  // ahead (doubling), so a write is a bounds check and a copy.
  size_t size() const { return len_; }
  uint8_t* at(size_t pos) { return data_ + pos; }
  // n more bytes at the end (uninitialised); the pointer lasts until the next grow.
  uint8_t* grow(size_t n) {
    if (room_ - len_ < n) enlarge(n);
    uint8_t* p = data_ + len_;
    len_ += n;
    return p;
  }
  [[gnu::noinline]] void enlarge(size_t n) {
    out_.resize(std::max(out_.size() * 2, len_ + n + 64));
    data_ = reinterpret_cast<uint8_t*>(out_.data());
    room_ = out_.size();
  }
  void put(const void* p, size_t n) { std::memcpy(grow(n), p, n); }
  void truncate(size_t len) { len_ = len; }
  // Gives the string its final length.
  void finish() { out_.resize(len_); }

  int depth() const { return depth_; }
  size_t maxSize() const { return maxSize_; }

 private:
  const Schema& schema_;
  std::string& out_;
  uint8_t* data_;  // out_'s bytes
  size_t room_;    // out_'s size: bytes writable before it must grow
  size_t start_;
  size_t len_;
  size_t maxSize_;
  int depth_ = 0;
  bool failed_ = false;
  std::string reason_;
  std::string path_;
};

namespace {

const char* kindName(const Field& f) {
  switch (f.kind) {
    case Kind::Integer:
      return f.isDecimal() ? "a decimal" : "an integer";
    case Kind::Boolean:
      return "a boolean";
    case Kind::String:
      return f.binary ? "a binary" : "a string";
    case Kind::Double:
      return "a double";
    case Kind::Struct:
      return "a struct";
  }
  return "?";
}

bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Closes the chunk whose 4-byte length stands at pos.
bool closeChunk(Encoder* e, size_t pos) {
  const uint64_t len = e->size() - pos - 4;
  if (len > UINT32_MAX) return e->fail("chunk longer than 4 GiB");
  wire::putU32(e->at(pos), static_cast<uint32_t>(len));
  return e->checkSize();
}

}  // namespace

bool Writer::failed() const { return encoder_->failed(); }

bool Writer::fail(std::string reason) { return encoder_->fail(std::move(reason)); }

// Checks that one more value of this kind may be written now; the message
// of a failure is built out of line, off the path every value takes.
bool Writer::value(Kind kind, const char* what) {
  if (encoder_->failed()) return false;
  if (field_->kind != kind || (field_->array ? !inArray_ : values_ > 0))
    return misplaced(kind, what);
  return true;
}

bool Writer::misplaced(Kind kind, const char* what) {
  if (field_->kind != kind) return fail(std::string(what) + " for " + kindName(*field_) + " field");
  if (field_->array) return fail(std::string(what) + " for an array field");
  return fail("more than one value");
}

bool Writer::putInteger(int64_t v) {
  if (!inArray_) {
    ++values_;
    if (v >= 0 && v <= kMaxTag) {
      inline_ = v;
      return true;
    }
    if (fitsInt32(v)) {
      uint8_t* p = encoder_->grow(8);
      wire::putU32(p, 4);
      wire::putU32(p + 4, static_cast<uint32_t>(v));
    } else {
      uint8_t* p = encoder_->grow(12);
      wire::putU32(p, 8);
      wire::putU64(p + 4, static_cast<uint64_t>(v));
    }
    return true;
  }
  // Array elements are 4 bytes until one needs 8; then every element so far
  // is widened (sign-extended) in place.
  const bool wide = !fitsInt32(v);
  if (values_ == 0) {
    width_ = wide ? 8 : 4;
    *encoder_->grow(1) = static_cast<uint8_t>(width_);
  } else if (wide && width_ == 4) {
    const size_t n = static_cast<size_t>(values_);
    encoder_->grow(4 * n);
    uint8_t* p = encoder_->at(arrayStart_ + 5);
    for (size_t i = n; i-- > 0;) {
      const int32_t e = static_cast<int32_t>(wire::u32(p + 4 * i));
      wire::putU64(p + 8 * i, static_cast<uint64_t>(static_cast<int64_t>(e)));
    }
    p[-1] = 8;
    width_ = 8;
  }
  if (width_ == 8) {
    wire::putU64(encoder_->grow(8), static_cast<uint64_t>(v));
  } else {
    wire::putU32(encoder_->grow(4), static_cast<uint32_t>(v));
  }
  ++values_;
  return true;
}

bool Writer::integer(int64_t v) {
  if (encoder_->failed()) return false;
  if (field_->kind == Kind::Double || field_->isDecimal()) return real(static_cast<double>(v));
  if (!value(Kind::Integer, "an integer")) return false;
  return putInteger(v);
}

bool Writer::real(double v) {
  if (encoder_->failed()) return false;
  if (field_->kind == Kind::Integer && field_->isDecimal()) {
    if (!value(Kind::Integer, "a real")) return false;
    const double scaled = std::round(v * field_->scale);  // halves away from zero
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
      return fail("decimal out of the 64-bit range");
    return putInteger(static_cast<int64_t>(scaled));
  }
  if (!value(Kind::Double, "a real")) return false;
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  if (!inArray_) {
    uint8_t* p = encoder_->grow(12);
    wire::putU32(p, 8);
    wire::putU64(p + 4, bits);
  } else {
    if (values_ == 0) *encoder_->grow(1) = 8;
    wire::putU64(encoder_->grow(8), bits);
  }
  ++values_;
  return true;
}

bool Writer::boolean(bool v) {
  if (!value(Kind::Boolean, "a boolean")) return false;
  if (inArray_) {
    *encoder_->grow(1) = v ? 1 : 0;
  } else {
    inline_ = v ? 1 : 0;
  }
  ++values_;
  return true;
}

bool Writer::bytes(std::string_view v) {
  if (!value(Kind::String, "a string")) return false;
  if (v.size() > encoder_->maxSize()) return encoder_->tooLarge();
  uint8_t* p = encoder_->grow(4 + v.size());
  wire::putU32(p, static_cast<uint32_t>(v.size()));
  if (!v.empty()) std::memcpy(p + 4, v.data(), v.size());
  ++values_;
  return encoder_->checkSize();
}

bool Writer::structure(StructSource& source) {
  if (!value(Kind::Struct, "a struct")) return false;
  const size_t pos = encoder_->size();
  encoder_->grow(4);
  if (!encoder_->encodeStruct(field_->type, source, encoder_->depth() + 1)) return false;
  if (!closeChunk(encoder_, pos)) return false;
  ++values_;
  return true;
}

bool Writer::beginArray() {
  if (encoder_->failed()) return false;
  if (!field_->array) return fail(std::string("an array for ") + kindName(*field_) + " field");
  if (inArray_ || arrayDone_) return fail("more than one array");
  inArray_ = true;
  arrayStart_ = encoder_->size();
  encoder_->grow(4);
  return true;
}

bool Writer::endArray() {
  if (encoder_->failed()) return false;
  if (!inArray_) return fail("array end without a start");
  inArray_ = false;
  arrayDone_ = true;
  return closeChunk(encoder_, arrayStart_);
}

bool Encoder::encodeStruct(int type, StructSource& source, int depth) {
  if (depth > kMaxDepth)
    return fail("structs nested deeper than " + std::to_string(kMaxDepth) + " levels");
  const int saved = depth_;
  depth_ = depth;
  const Type& t = schema_.type(type);
  const size_t base = len_;
  const size_t headerMax = 2 + 4 * t.fields.size();  // a skip and a value record per field
  grow(headerMax);
  size_t records = 0;
  int last = -1;
  for (const Field& f : t.fields) {
    Writer w(this);
    w.field_ = &f;
    const bool present = source.field(f, w);
    if (!failed_) {
      if (!present) {
        if (w.values_ > 0 || w.inArray_ || w.arrayDone_)
          fail("a value written for an absent field");
      } else if (f.array ? !w.arrayDone_ : w.values_ != 1) {
        fail(w.inArray_ ? "array not closed" : "no value written");
      }
    }
    if (failed_) {
      prefix(f, w.inArray_ ? w.values_ : -1);
      depth_ = saved;
      return false;
    }
    if (!present) continue;
    uint8_t* rec = at(base + 2);
    const int gap = f.tag - last - 1;
    if (gap > 0) wire::putU16(rec + 2 * records++, static_cast<uint32_t>(2 * gap - 1));
    const bool inl = !f.array && w.inline_ >= 0;
    wire::putU16(rec + 2 * records++, inl ? static_cast<uint32_t>((w.inline_ + 1) * 2) : 0);
    last = f.tag;
  }
  wire::putU16(at(base), static_cast<uint32_t>(records));
  const size_t header = 2 + 2 * records;
  const size_t data = len_ - base - headerMax;
  if (header != headerMax) {
    if (data) std::memmove(at(base + header), at(base + headerMax), data);
    len_ = base + header + data;
  }
  depth_ = saved;
  return checkSize();
}

bool encode(const Schema& schema, int type, StructSource& source, std::string* out,
            std::string* error, size_t maxSize) {
  const size_t start = out->size();
  Encoder e(schema, out, std::min<size_t>(maxSize, UINT32_MAX));
  if (type < 0 || static_cast<size_t>(type) >= schema.types().size()) {
    if (error) *error = "no such type";
    return false;
  }
  if (!e.encodeStruct(type, source, 1)) {
    e.truncate(start);
    e.finish();
    if (error) *error = e.error();
    return false;
  }
  e.finish();
  return true;
}

}  // namespace sproto
