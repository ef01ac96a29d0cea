// The packet body writer and reader.
#include "src/net/PacketCodec.h"

namespace rpgcore {
namespace {

// Big-endian bytes of the low `n` bytes of v.
void bigEndian(uint64_t v, uint8_t* out, int n) {
  for (int i = n - 1; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

uint64_t fromBigEndian(const uint8_t* in, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | in[i];
  return v;
}

}  // namespace

// ------------------------------------------------------------------ writer

void CPacketPush::Attach(uint8_t* buffer, int capacity) {
  buffer_ = buffer;
  capacity_ = buffer ? (capacity > 0 ? capacity : 0) : 0;
  used_ = 0;
}

int CPacketPush::put(const void* bytes, int n) {
  if (!buffer_ || n < 0 || capacity_ - used_ < n) return -1;
  if (n > 0) std::memcpy(buffer_ + used_, bytes, static_cast<size_t>(n));
  used_ += n;
  return n;
}

int CPacketPush::PushUChar(uint8_t v) { return put(&v, 1); }

int CPacketPush::PushShort(uint16_t v) {
  uint8_t b[2];
  bigEndian(v, b, 2);
  return put(b, 2);
}

int CPacketPush::PushInt(uint32_t v) {
  uint8_t b[4];
  bigEndian(v, b, 4);
  return put(b, 4);
}

int CPacketPush::PushInt64(uint64_t v) {
  uint8_t b[8];
  bigEndian(v, b, 8);
  return put(b, 8);
}

int CPacketPush::PushFloat(float v) { return put(&v, 4); }

int CPacketPush::PushDouble(double v) { return put(&v, 8); }

int CPacketPush::PushStr(const char* text) {
  return text ? PushStr(text, static_cast<int64_t>(std::strlen(text))) : -1;
}

int CPacketPush::PushStr(const void* bytes, int64_t length) {
  if (!bytes || length < 0 || length > kMaxPushedString || !buffer_) return -1;
  if (int64_t{capacity_} - used_ < length + 4) return -1;
  PushInt(static_cast<uint32_t>(length));
  put(bytes, static_cast<int>(length));
  return static_cast<int>(length);
}

int CPacketPush::GetData(uint8_t* dst, int capacity) const {
  if (!dst || used_ < 1 || used_ > capacity) return 0;
  std::memcpy(dst, buffer_, static_cast<size_t>(used_));
  return used_;
}

// ------------------------------------------------------------------ reader

void CPacketPop::Init(const uint8_t* data, int size) {
  data_ = data;
  size_ = data ? size : 0;
  offset_ = 0;
}

bool CPacketPop::take(void* dst, int n) {
  if (!ready(n)) return false;
  std::memcpy(dst, data_ + offset_, static_cast<size_t>(n));
  offset_ += n;
  return true;
}

int CPacketPop::PopChar(int8_t& v) { return take(&v, 1) ? 1 : -1; }

int CPacketPop::PopUChar(uint8_t& v) { return take(&v, 1) ? 1 : -1; }

int CPacketPop::PopShort(int16_t& v) {
  uint16_t u;
  if (PopUShort(u) < 0) return -1;
  v = static_cast<int16_t>(u);
  return 2;
}

int CPacketPop::PopUShort(uint16_t& v) {
  uint8_t b[2];
  if (!take(b, 2)) return -1;
  v = static_cast<uint16_t>(fromBigEndian(b, 2));
  return 2;
}

int CPacketPop::PopInt(int32_t& v) {
  uint32_t u;
  if (PopUInt(u) < 0) return -1;
  v = static_cast<int32_t>(u);
  return 4;
}

int CPacketPop::PopUInt(uint32_t& v) {
  uint8_t b[4];
  if (!take(b, 4)) return -1;
  v = static_cast<uint32_t>(fromBigEndian(b, 4));
  return 4;
}

int CPacketPop::PopInt64(uint64_t& v) {
  uint8_t b[8];
  if (!take(b, 8)) return -1;
  v = fromBigEndian(b, 8);
  return 8;
}

int CPacketPop::PopFloat(float& v) { return take(&v, 4) ? 4 : -1; }

int CPacketPop::PopDouble(double& v) { return take(&v, 8) ? 8 : -1; }

int CPacketPop::PopBuff(const uint8_t** view, int* length) {
  *view = nullptr;
  *length = -1;
  if (!ready(4)) return -1;
  const int64_t n = static_cast<int32_t>(fromBigEndian(data_ + offset_, 4));
  if (n < 0 || n > int64_t{size_} - offset_ - 4) return -1;
  offset_ += 4;
  *length = static_cast<int>(n);
  if (n > 0) *view = data_ + offset_;
  offset_ += static_cast<int>(n);
  return 4 + static_cast<int>(n);
}

int CPacketPop::PopBuff(uint8_t* dst, int capacity, int* length) {
  const int start = offset_;
  const uint8_t* view = nullptr;
  const int r = PopBuff(&view, length);
  if (r < 0) return -1;
  if (*length > capacity || (*length > 0 && !dst)) {
    offset_ = start;
    *length = -1;
    return -1;
  }
  if (*length > 0) std::memcpy(dst, view, static_cast<size_t>(*length));
  return r;
}

int CPacketPop::PopStr(char* dst, int capacity) {
  const int start = offset_;
  int length = 0;
  if (!dst || capacity < 1) return -1;
  const int r = PopBuff(reinterpret_cast<uint8_t*>(dst), capacity - 1, &length);
  if (r < 0) {
    offset_ = start;
    return -1;
  }
  dst[length] = '\0';
  return r;
}

}  // namespace rpgcore
