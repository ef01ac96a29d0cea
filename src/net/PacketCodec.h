// The byte writer and reader of packet bodies, and the two decoders built on
// them: the format-driven one (a script describes the layout) and the tagged
// one (a tag byte before each value).
//
// Wire rules: integers are big-endian; floats and doubles are in the
// device's native order, little-endian, unswapped; a byte string is a 32-bit
// big-endian length and its bytes.
//
// The decoders are templates over a Builder, which makes the values (script
// objects in the ENet module, plain C++ values in tests and fuzz targets):
//
//   struct Builder {
//     using Value = ...;                 // a value or the null value of failure
//     Value none(); Value integer(int64_t); Value unsignedInteger(uint64_t);
//     Value real(double); Value bytes(const uint8_t*, size_t);
//     Value list(size_t n); Value tuple(size_t n); Value dict();
//     void setItem(Value& seq, size_t i, Value item);    // takes item
//     bool setEntry(Value& dict, Value key, Value item); // takes both; false: refused
//     void drop(Value&);                                 // gives a value back
//     bool isNull(const Value&);
//   };
//
// and the format-driven decoder also over a Format accessor, which reads the
// script's format values:
//
//   struct Format {
//     using Node = ...;
//     FormatKind kind(Node); int64_t integer(Node); double real(Node);
//     size_t size(Node); Node at(Node, size_t i);
//   };
//
// Bad input is never a read outside the data: every read checks what
// remains; a count is checked against the bytes left before anything is
// made for it; nesting stops at kMaxCodecDepth. A failure gives the null
// value, with everything built so far given back.
//
// Threads: none; the codec runs inside script calls on the frame-loop thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rpgcore {

// Nesting deeper than this fails (formats that hold themselves, hostile
// tagged data).
constexpr int kMaxCodecDepth = 100;
// The longest byte string PushStr writes.
constexpr int64_t kMaxPushedString = 0x1000000;

// Writes into a buffer owned by someone else. Every push returns the bytes
// written, or -1 when there is no buffer or the value does not fit in what
// remains (nothing is then written).
class CPacketPush {
 public:
  CPacketPush() = default;  // no buffer: every push fails
  CPacketPush(uint8_t* buffer, int capacity) { Attach(buffer, capacity); }
  virtual ~CPacketPush() = default;

  void Attach(uint8_t* buffer, int capacity);
  void Init() { used_ = 0; }
  int PushUChar(uint8_t v) { return putFixed<1>(v); }
  int PushShort(uint16_t v) { return putFixed<2>(v); }
  int PushInt(uint32_t v) { return putFixed<4>(v); }
  int PushInt64(uint64_t v) { return putFixed<8>(v); }
  int PushFloat(float v) { return putNative(&v); }
  int PushDouble(double v) { return putNative(&v); }
  // Length, then the bytes; returns the length. Fails for no bytes, a
  // negative length or one above kMaxPushedString, or no room for length + 4.
  int PushStr(const char* text);
  int PushStr(const void* bytes, int64_t length);
  int GetLength() const { return used_; }
  const uint8_t* GetBuffer() const { return buffer_; }
  // Copies the written bytes when 1 <= used <= capacity: used, else 0.
  int GetData(uint8_t* dst, int capacity) const;

 private:
  bool room(int n) const { return buffer_ && capacity_ - used_ >= n; }
  // The low N bytes of v, big-endian.
  template <int N>
  int putFixed(uint64_t v) {
    if (!room(N)) return -1;
    uint8_t* out = buffer_ + used_;
    for (int i = N - 1; i >= 0; --i, v >>= 8) out[i] = static_cast<uint8_t>(v);
    used_ += N;
    return N;
  }
  template <class T>
  int putNative(const T* v) {
    if (!room(sizeof(T))) return -1;
    std::memcpy(buffer_ + used_, v, sizeof(T));
    used_ += static_cast<int>(sizeof(T));
    return static_cast<int>(sizeof(T));
  }

  uint8_t* buffer_ = nullptr;
  int capacity_ = 0;
  int used_ = 0;
};

class CPacketPop {
 public:
  CPacketPop() = default;
  virtual ~CPacketPop() = default;

  void Init(const uint8_t* data, int size);
  int PopChar(int8_t& v) { return popFixed<1>(v); }
  int PopUChar(uint8_t& v) { return popFixed<1>(v); }
  int PopShort(int16_t& v) { return popFixed<2>(v); }
  int PopUShort(uint16_t& v) { return popFixed<2>(v); }
  int PopInt(int32_t& v) { return popFixed<4>(v); }
  int PopUInt(uint32_t& v) { return popFixed<4>(v); }
  int PopInt64(uint64_t& v) { return popFixed<8>(v); }
  int PopFloat(float& v) { return popNative(v); }
  int PopDouble(double& v) { return popNative(v); }
  // A 32-bit length and a view of that many bytes inside the data (no copy).
  // A negative length or one beyond the rest: no view, length -1, -1 back;
  // length 0: no view, length 0.
  int PopBuff(const uint8_t** view, int* length);
  // The same, copied; fails when the bytes exceed capacity.
  int PopBuff(uint8_t* dst, int capacity, int* length);
  // As the copying PopBuff, then a terminating zero; fails when length + 1
  // exceeds capacity.
  int PopStr(char* dst, int capacity);
  int GetOffset() const { return offset_; }
  int GetLength() const { return size_; }
  int Remaining() const { return data_ && size_ > 0 ? size_ - offset_ : 0; }

 private:
  bool ready(int n) const { return data_ && size_ > 0 && n >= 0 && size_ - offset_ >= n; }
  // N big-endian bytes into an integer of that size (signed ones wrap).
  template <int N, class T>
  int popFixed(T& v) {
    if (!ready(N)) return -1;
    uint64_t u = 0;
    for (int i = 0; i < N; ++i) u = (u << 8) | data_[offset_ + i];
    v = static_cast<T>(u);
    offset_ += N;
    return N;
  }
  template <class T>
  int popNative(T& v) {
    if (!ready(sizeof(T))) return -1;
    std::memcpy(&v, data_ + offset_, sizeof(T));
    offset_ += static_cast<int>(sizeof(T));
    return static_cast<int>(sizeof(T));
  }

  const uint8_t* data_ = nullptr;
  int size_ = 0;
  int offset_ = 0;
};

enum class FormatKind { Integer, Real, String, List, Tuple, Other };

namespace codec_detail {

template <class B>
typename B::Value failWith(B& b, typename B::Value& partial) {
  b.drop(partial);
  return typename B::Value{};
}

}  // namespace codec_detail

// One tagged value (see the module's documentation of the tags).
template <class B>
typename B::Value UnPackMarshalLoads(CPacketPop& in, B& b, int depth = 0) {
  using Value = typename B::Value;
  if (depth >= kMaxCodecDepth) return Value{};
  uint8_t tag = 0;
  if (in.PopUChar(tag) < 0) return Value{};
  switch (tag) {
    case '0':
      return b.none();
    case 'F':
      return b.integer(0);
    case 'T':
      return b.integer(1);
    case 'c': {
      int8_t v;
      return in.PopChar(v) < 0 ? Value{} : b.integer(v);
    }
    case 'S': {
      int16_t v;
      return in.PopShort(v) < 0 ? Value{} : b.integer(v);
    }
    case 'i': {
      int32_t v;
      return in.PopInt(v) < 0 ? Value{} : b.integer(v);
    }
    case 'I': {
      uint64_t v;
      return in.PopInt64(v) < 0 ? Value{} : b.unsignedInteger(v);
    }
    case 'd': {
      double v;
      return in.PopDouble(v) < 0 ? Value{} : b.real(v);
    }
    case 's': {
      const uint8_t* view = nullptr;
      int length = 0;
      if (in.PopBuff(&view, &length) < 0) return Value{};
      return b.bytes(view, static_cast<size_t>(length));
    }
    case '[': {
      int32_t count = 0;
      if (in.PopInt(count) < 0) return Value{};
      if (count < 0) count = 0;
      // Every element takes at least its tag byte.
      if (count > in.Remaining()) return Value{};
      Value list = b.list(static_cast<size_t>(count));
      if (b.isNull(list)) return Value{};
      for (int32_t i = 0; i < count; ++i) {
        Value item = UnPackMarshalLoads(in, b, depth + 1);
        if (b.isNull(item)) return codec_detail::failWith(b, list);
        b.setItem(list, static_cast<size_t>(i), item);
      }
      return list;
    }
    case '{': {
      // No count: the dictionary ends at the first pair that does not decode.
      Value dict = b.dict();
      if (b.isNull(dict)) return Value{};
      for (;;) {
        Value key = UnPackMarshalLoads(in, b, depth + 1);
        if (b.isNull(key)) break;
        Value item = UnPackMarshalLoads(in, b, depth + 1);
        if (b.isNull(item)) {
          b.drop(key);
          break;
        }
        if (!b.setEntry(dict, key, item)) return codec_detail::failWith(b, dict);
      }
      return dict;
    }
    default:
      return Value{};
  }
}

// Data laid out by format (see the module's documentation of the formats).
template <class F, class B>
typename B::Value PyUnPack(F& f, typename F::Node format, CPacketPop& in, B& b, int depth = 0) {
  using Value = typename B::Value;
  if (depth >= kMaxCodecDepth) return Value{};
  switch (f.kind(format)) {
    case FormatKind::Integer:
      switch (f.integer(format)) {
        case 1: {
          uint8_t v;
          return in.PopUChar(v) < 0 ? Value{} : b.integer(v);
        }
        case 2: {
          int16_t v;
          return in.PopShort(v) < 0 ? Value{} : b.integer(v);
        }
        case 4: {
          int32_t v;
          return in.PopInt(v) < 0 ? Value{} : b.integer(v);
        }
        case 8: {
          uint64_t v;
          return in.PopInt64(v) < 0 ? Value{} : b.unsignedInteger(v);
        }
        default:
          return Value{};
      }
    case FormatKind::Real: {
      const double width = f.real(format);
      if (width == 4.0) {
        float v;
        return in.PopFloat(v) < 0 ? Value{} : b.real(v);
      }
      if (width == 8.0) {
        double v;
        return in.PopDouble(v) < 0 ? Value{} : b.real(v);
      }
      return Value{};
    }
    case FormatKind::String: {
      const uint8_t* view = nullptr;
      int length = 0;
      if (in.PopBuff(&view, &length) < 0) return Value{};
      return b.bytes(view, static_cast<size_t>(length));
    }
    case FormatKind::List: {
      const size_t n = f.size(format);
      if (n >= 1 && f.kind(f.at(format, 0)) == FormatKind::Integer &&
          f.integer(f.at(format, 0)) == -1) {
        // A record list: a count byte, then that many records of the second format.
        if (n < 2) return Value{};
        uint8_t count = 0;
        if (in.PopUChar(count) < 0) return Value{};
        typename F::Node record = f.at(format, 1);
        Value list = b.list(count);
        if (b.isNull(list)) return Value{};
        for (size_t i = 0; i < count; ++i) {
          Value item = PyUnPack(f, record, in, b, depth + 1);
          if (b.isNull(item)) return codec_detail::failWith(b, list);
          b.setItem(list, i, item);
        }
        return list;
      }
      Value list = b.list(n);
      if (b.isNull(list)) return Value{};
      for (size_t i = 0; i < n; ++i) {
        Value item = PyUnPack(f, f.at(format, i), in, b, depth + 1);
        if (b.isNull(item)) return codec_detail::failWith(b, list);
        b.setItem(list, i, item);
      }
      return list;
    }
    case FormatKind::Tuple: {
      const size_t n = f.size(format);
      Value tuple = b.tuple(n);
      if (b.isNull(tuple)) return Value{};
      for (size_t i = 0; i < n; ++i) {
        Value item = PyUnPack(f, f.at(format, i), in, b, depth + 1);
        if (b.isNull(item)) return codec_detail::failWith(b, tuple);
        b.setItem(tuple, i, item);
      }
      return tuple;
    }
    case FormatKind::Other:
      break;
  }
  return Value{};
}

}  // namespace rpgcore
