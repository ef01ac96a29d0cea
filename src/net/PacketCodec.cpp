// The packet body writer and reader.
#include "src/net/PacketCodec.h"

namespace rpgcore {

// ------------------------------------------------------------------ writer

void CPacketPush::Attach(uint8_t* buffer, int capacity) {
  buffer_ = buffer;
  // A null buffer or a negative capacity both end as capacity 0, so later room checks have no
  // negative size to work with.
  capacity_ = buffer ? (capacity > 0 ? capacity : 0) : 0;
  used_ = 0;
}

int CPacketPush::PushStr(const char* text) {
  return text ? PushStr(text, static_cast<int64_t>(std::strlen(text))) : -1;
}

int CPacketPush::PushStr(const void* bytes, int64_t length) {
  if (!bytes || length < 0 || length > kMaxPushedString || !buffer_) return -1;
  // The whole string is checked before PushInt, so a refusal leaves no stray length behind. With
  // 10 bytes free, 6 bytes of text just fit.
  if (int64_t{capacity_} - used_ < length + 4) return -1;
  PushInt(static_cast<uint32_t>(length));
  if (length > 0) std::memcpy(buffer_ + used_, bytes, static_cast<size_t>(length));
  used_ += static_cast<int>(length);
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

int CPacketPop::PopBuff(const uint8_t** view, int* length) {
  *view = nullptr;
  *length = -1;
  if (!ready(4)) return -1;
  const uint8_t* p = data_ + offset_;
  // Bytes 00 00 01 02 give 258, while FF FF FF FF gives -1, which the next test refuses.
  const int64_t n = static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
                                         (uint32_t{p[2]} << 8) | p[3]);
  // The offset has not moved yet, so a refused length leaves the reader at the length field.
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
    // The view form has already stepped past the bytes; going back lets the caller retry with a
    // larger buffer.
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
  // One byte is held back for the terminating zero, so capacity 8 takes at most 7 bytes. The
  // result counts the 4 length bytes but not that zero.
  const int r = PopBuff(reinterpret_cast<uint8_t*>(dst), capacity - 1, &length);
  if (r < 0) {
    offset_ = start;
    return -1;
  }
  dst[length] = '\0';
  return r;
}

}  // namespace rpgcore
