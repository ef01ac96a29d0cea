// Encoding and decoding sproto messages against a loaded schema, over any
// host value representation: the encoder pulls values from a StructSource,
// the decoder pushes them into a Sink. Value.h builds a neutral value tree on
// both; the script binding reads and builds Python objects directly.
//
// The encoder writes the canonical form peers write (fields in tag order,
// integers inline when 0..32766, else 4 bytes when they fit int32, else 8;
// doubles always 8 bytes; decimals round(x * 10^p) with halves away from
// zero). The decoder accepts every form peers accept, checks every length
// against the bytes that remain (64-bit arithmetic), bounds nesting at
// kMaxDepth, skips tags the schema does not know, and requires a nested struct
// to fill its chunk exactly. Only the top level may be followed by other bytes.
//
// Memory: encode appends to the caller's string; nothing else is kept.
// Threads: both are reentrant; a schema may be shared across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "src/net/sproto/Schema.h"

namespace sproto {

class StructSource;
class Encoder;

// Peers refuse to encode messages larger than this.
constexpr size_t kMaxMessageSize = 0x1000000;

// Handed to a StructSource to write one field's value. For a plain field call
// one value function once; for an array field call beginArray, one value
// function per element, then endArray. Each returns false once the encoding
// has failed (after which every call does nothing).
//
// Values are checked against the field: integer() fits integer, double and
// decimal fields (a decimal takes the value unscaled); real() fits double and
// decimal fields; boolean() booleans; bytes() strings and binaries;
// structure() struct fields (and struct elements).
class Writer {
 public:
  bool integer(int64_t v);
  bool real(double v);
  bool boolean(bool v);
  bool bytes(std::string_view v);
  bool structure(StructSource& source);
  bool beginArray();
  bool endArray();
  // Fails the encoding with the source's own reason (a host value of the
  // wrong shape); returns false.
  bool fail(std::string reason);
  bool failed() const;
  const Field& field() const { return *field_; }

 private:
  friend class Encoder;
  explicit Writer(Encoder* encoder) : encoder_(encoder) {}
  bool value(Kind kind, const char* what);
  [[gnu::cold]] [[gnu::noinline]] bool misplaced(Kind kind, const char* what);
  bool putInteger(int64_t v);

  Encoder* encoder_;
  const Field* field_ = nullptr;
  int values_ = 0;  // values written for the current field (elements in an array)
  bool inArray_ = false;
  bool arrayDone_ = false;
  int64_t inline_ = -1;    // inline record value (r/2 - 1) of a plain field, -1 for a chunk
  size_t arrayStart_ = 0;  // position of the array chunk's length
  int width_ = 0;          // integer array element width so far
};

// Where the encoder gets a struct's field values from.
class StructSource {
 public:
  virtual ~StructSource() = default;
  // Writes the value of field f through w, or returns false without writing
  // anything when the field is absent. A failure is w.fail(reason); its
  // return value is then ignored.
  virtual bool field(const Field& f, Writer& w) = 0;
};

// Appends the encoding of one message of type index `type` to *out. False
// with *error ("field.sub[2]: reason") when a value does not fit its field,
// the source failed, nesting exceeds kMaxDepth or the message would exceed
// maxSize; *out is then left as it was.
bool encode(const Schema& schema, int type, StructSource& source, std::string* out,
            std::string* error, size_t maxSize = kMaxMessageSize);

// Receives the values of a message as the decoder reads them, in tag order.
// Each call returning false stops the decoding (the sink's own failure).
class Sink {
 public:
  virtual ~Sink() = default;
  // A value of field f of the current struct, or between beginArray and
  // endArray one element of f.
  virtual bool integer(const Field& f, int64_t v) = 0;  // plain integers (not decimals)
  virtual bool real(const Field& f, double v) = 0;      // doubles; decimals already divided
  virtual bool boolean(const Field& f, bool v) = 0;
  virtual bool bytes(const Field& f, std::string_view v) = 0;  // strings and binaries
  // A nested struct (a struct field's value or one struct element) follows:
  // its fields, then endStruct.
  virtual bool beginStruct(const Field& f) = 0;
  virtual bool endStruct(const Field& f) = 0;
  // An array of count elements follows, then endArray.
  virtual bool beginArray(const Field& f, size_t count) = 0;
  virtual bool endArray(const Field& f) = 0;
};

struct DecodeResult {
  bool ok = false;
  size_t consumed = 0;      // length of the message when ok
  bool sinkFailed = false;  // the sink stopped the decoding (error is then empty)
  std::string error;        // the reason, with the field path
};

// Decodes one message of type index `type` from data into sink. The sink
// has no event for the top-level struct itself: its fields arrive directly.
DecodeResult decode(const Schema& schema, int type, std::span<const uint8_t> data, Sink& sink);
DecodeResult decode(const Schema& schema, int type, std::string_view data, Sink& sink);

}  // namespace sproto
