// Cutting received frames, inflating their bodies, building sent frames.
#include "src/net/Frames.h"

#include <zlib.h>

#include <cstring>

#include "engine/core/Log.h"

namespace rpgcore {

// A payload length of zero or less gives a frame of the header alone, and payload may then be
// null. The header bytes stay zero until getPacketData fills them.
CClientPacket::CClientPacket(int command, const uint8_t* payload, int payloadLength)
    : command_(command), frameLength_(kClientHeaderSize + (payloadLength > 0 ? payloadLength : 0)) {
  frame_.assign(static_cast<size_t>(frameLength_), '\0');
  if (payloadLength > 0)
    std::memcpy(&frame_[kClientHeaderSize], payload, static_cast<size_t>(payloadLength));
}

const uint8_t* CClientPacket::getPacketData(int* length) {
  if (!headerBuilt_) {
    // The length excludes its own four bytes and goes out high byte first: a 260-byte frame writes
    // 256 as 0, 0, 1, 0.
    const uint32_t n = static_cast<uint32_t>(frameLength_ - 4);
    frame_[0] = static_cast<char>(n >> 24);
    frame_[1] = static_cast<char>(n >> 16);
    frame_[2] = static_cast<char>(n >> 8);
    frame_[3] = static_cast<char>(n);
    frame_[4] = 0;
    frame_[5] = static_cast<char>(command_ >> 8);
    frame_[6] = static_cast<char>(command_);
    headerBuilt_ = true;
  }
  if (length) *length = frameLength_;
  return reinterpret_cast<const uint8_t*>(frame_.data());
}

int InflateBody(const uint8_t* in, int size, uint8_t* out, int capacity) {
  if (!in || size <= 0 || !out || capacity <= 0) return -1;
  uLongf outLength = static_cast<uLongf>(capacity);
  if (uncompress(out, &outLength, in, static_cast<uLong>(size)) != Z_OK) return -1;
  return static_cast<int>(outLength);
}

FrameReader::FrameReader() : body_(new uint8_t[kMaxBody]), inflated_(new uint8_t[kMaxBody]) {}

FrameReader::Result FrameReader::next(ByteSource& source) {
  // The header survives a NeedMore, so a later call resumes with the body instead of reading body
  // bytes as a header.
  if (!headerPending_) {
    if (!source.take(kFrameHeaderSize, header_)) return Result::NeedMore;
    headerPending_ = true;
  }
  const uint32_t length = (uint32_t{header_[0]} << 24) | (uint32_t{header_[1]} << 16) |
                          (uint32_t{header_[2]} << 8) | header_[3];
  if (length < kSmallestLength || length > kLargestLength) {
    headerPending_ = false;
    brokenLength_ = length;
    return Result::Broken;
  }
  // The length counts the flag byte already taken with the header: 11 means 10 body bytes follow.
  const int bodySize = static_cast<int>(length - 1);
  if (!source.take(bodySize, body_.get())) return Result::NeedMore;
  headerPending_ = false;

  const uint8_t* body = body_.get();
  int size = bodySize;
  if (header_[4] != 0) {
    size = InflateBody(body_.get(), bodySize, inflated_.get(), kMaxBody);
    // Catches both a failed inflate (-1) and a body too short for the two command bytes. The frame
    // is already consumed, so the next call starts at a new header.
    if (size < 2) {
      engine::logError("uncompress>>>%d", bodySize);
      return Result::Dropped;
    }
    body = inflated_.get();
  }
  command_ = static_cast<uint16_t>((body[0] << 8) | body[1]);
  // The payload points into the reader's own buffer and is valid only until a later call
  // overwrites it.
  payload_ = body + 2;
  payloadLength_ = size - 2;
  return Result::Packet;
}

}  // namespace rpgcore
