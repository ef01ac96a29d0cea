// The game protocol's frames and packets.
//
// Server to client: a 4-byte big-endian length (the bytes after it), a
// compressed flag byte (non-zero: the body is a zlib stream), the body. The
// body, inflated when flagged, is a 2-byte big-endian command and the
// payload. Client to server: the length (frame size - 4), a 0 flag byte, the
// command, the payload (at most kMaxPayload bytes).
//
// FrameReader cuts frames out of a byte source, one per call, keeping the
// header of a frame whose body has not all arrived. A length field below the
// smallest frame (flag and command) or above the body limit leaves a stream
// that can no longer be cut: Broken. A body that does not inflate, inflates
// past the limit or to less than a command is dropped with the log line
// "uncompress>>>N" (N its compressed size) and cutting goes on.
//
// Memory: the reader's two areas (body, inflated body) are allocated once;
// reading a frame allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rpgcore {

constexpr int kFrameHeaderSize = 5;   // length and flag
constexpr int kClientHeaderSize = 7;  // length, flag and command
constexpr int kMaxBody = 40960;       // a received body, before and after inflation
constexpr int kMaxPayload = 1273;     // a sent payload
constexpr int kMaxClientFrame = kClientHeaderSize + kMaxPayload;
constexpr uint32_t kSmallestLength = 3;  // flag and command
constexpr uint32_t kLargestLength = kMaxBody + 1;

// A packet as a handler reads it: command and payload bytes owned by
// whoever delivers it (the frame reader's area, a deferred or replayed
// packet), valid for the delivery.
struct PacketView {
  uint16_t command = 0;
  const uint8_t* data = nullptr;
  int length = 0;
  std::string bytes() const {
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
};

// One received packet: command and payload.
class CServerPacket {
 public:
  CServerPacket() = default;
  explicit CServerPacket(int capacity) { payload.reserve(static_cast<size_t>(capacity)); }
  CServerPacket(const CServerPacket&) = default;
  CServerPacket& operator=(const CServerPacket&) = default;
  virtual ~CServerPacket() = default;

  uint16_t command = 0;
  int length = 0;  // payload bytes
  std::string payload;

  PacketView view() const {
    return {command, reinterpret_cast<const uint8_t*>(payload.data()), length};
  }
};

// One outgoing packet: the frame, its header built on first use.
class CClientPacket {
 public:
  CClientPacket(int command, const uint8_t* payload, int payloadLength);
  virtual ~CClientPacket() = default;
  // The frame (header built on the first call) and its length.
  const uint8_t* getPacketData(int* length);
  int GetCommand() const { return command_; }

 private:
  int command_;  // the low 16 bits are sent
  int frameLength_;
  std::string frame_;
  bool headerBuilt_ = false;
};

// Where a FrameReader takes its bytes from: exactly n, or nothing.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool take(int n, uint8_t* dst) = 0;
};

// Inflates one zlib stream into out (capacity bytes at most): the inflated
// size, or -1 when the stream is bad or does not fit.
int InflateBody(const uint8_t* in, int size, uint8_t* out, int capacity);

class FrameReader {
 public:
  enum class Result {
    Packet,    // command() and payload() hold a frame
    NeedMore,  // the next frame has not all arrived
    Dropped,   // a frame was read and thrown away (logged)
    Broken,    // the length field is impossible (brokenLength())
  };

  FrameReader();
  Result next(ByteSource& source);
  // Forgets a frame whose header was read (the stream starts again).
  void reset() { headerPending_ = false; }
  bool headerPending() const { return headerPending_; }

  uint16_t command() const { return command_; }
  const uint8_t* payload() const { return payload_; }
  int payloadLength() const { return payloadLength_; }
  uint32_t brokenLength() const { return brokenLength_; }

 private:
  uint8_t header_[kFrameHeaderSize] = {};
  bool headerPending_ = false;
  std::unique_ptr<uint8_t[]> body_;
  std::unique_ptr<uint8_t[]> inflated_;
  uint16_t command_ = 0;
  const uint8_t* payload_ = nullptr;
  int payloadLength_ = 0;
  uint32_t brokenLength_ = 0;
};

}  // namespace rpgcore
