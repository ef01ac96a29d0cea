// AMR storage stream header check and the game's frame walk.
#include "src/voice/AmrFormat.h"

#include <cstring>

namespace voice {

// Recognises the AMR header and walks the stream behind it as frames of one fixed size. start()
// must succeed before next() is called: it takes the first byte as the mark every later frame must
// repeat, and derives the frame size from it. next() searches for that mark when it is not at the
// current position, and counts what it passes over. inspectAmr() makes the same walk without
// decoding, to gather totals and count joined parts.
bool hasAmrMagic(const uint8_t* data, size_t size) {
  return size >= kAmrMagicSize && std::memcmp(data, kAmrMagic, kAmrMagicSize) == 0;
}

AmrFrameReader::AmrFrameReader(const uint8_t* stream, size_t size) : data_(stream), size_(size) {}

VoiceStatus AmrFrameReader::start() {
  if (size_ == 0) return VoiceStatus::fail(VoiceError::AmrNoFrame, "no AMR frame after the header");
  toc_ = data_[0];
  frameBytes_ = amrFrameBytes(mode());
  // A zero size must not reach next(), which would then return the same position forever.
  if (frameBytes_ == 0)
    return VoiceStatus::fail(
        VoiceError::AmrUnknownMode,
        "first AMR frame has mode " + std::to_string(mode()) + ", not one of the speech modes 0-7");
  if (size_ < static_cast<size_t>(frameBytes_))
    return VoiceStatus::fail(VoiceError::AmrShortFrame,
                             "AMR stream ends inside its first frame (" + std::to_string(size_) +
                                 " of " + std::to_string(frameBytes_) + " bytes)");
  return {};
}

const uint8_t* AmrFrameReader::next() {
  if (pos_ >= size_) return nullptr;
  const uint8_t* at = data_ + pos_;
  if (*at != toc_) {
    const void* found = std::memchr(at, toc_, size_ - pos_);
    // With no further mark the rest counts as skipped bytes, not as a cut-off tail.
    if (!found) {
      skipped_ += size_ - pos_;
      pos_ = size_;
      return nullptr;
    }
    const size_t gap = static_cast<const uint8_t*>(found) - at;
    skipped_ += gap;
    pos_ += gap;
    at += gap;
  }
  const size_t frame = static_cast<size_t>(frameBytes_);
  // Moving pos_ to the end makes later calls return null as well. With 32-byte frames, 70 bytes
  // give two frames and a tail of 6, provided byte 64 is the mark.
  if (size_ - pos_ < frame) {
    tail_ = size_ - pos_;
    pos_ = size_;
    return nullptr;
  }
  pos_ += frame;
  ++frames_;
  return at;
}

VoiceStatus inspectAmr(const uint8_t* data, size_t size, AmrStreamInfo* info) {
  *info = AmrStreamInfo{};
  if (!hasAmrMagic(data, size))
    return VoiceStatus::fail(VoiceError::AmrNoMagic, "not an AMR file (no \"#!AMR\\n\" header)");
  const uint8_t* stream = data + kAmrMagicSize;
  const size_t streamSize = size - kAmrMagicSize;
  AmrFrameReader reader(stream, streamSize);
  if (VoiceStatus s = reader.start(); !s.ok()) return s;
  info->parts = 1;
  // Appended parts start with their own header where a frame would be; it
  // is among the skipped bytes.
  const uint8_t* expected = stream;
  while (const uint8_t* frame = reader.next()) {
    // The gap must be long enough to hold a header before the bytes ahead of the frame are
    // compared; in a shorter gap the comparison would reach into the previous frame.
    if (frame != expected && static_cast<size_t>(frame - expected) >= kAmrMagicSize &&
        std::memcmp(frame - kAmrMagicSize, kAmrMagic, kAmrMagicSize) == 0)
      ++info->parts;
    expected = frame + reader.frameBytes();
  }
  // Read after the loop, because the final next() call may still add skipped or tail bytes.
  info->mode = reader.mode();
  info->frameBytes = reader.frameBytes();
  info->frames = reader.frames();
  info->skippedBytes = reader.skippedBytes();
  info->tailBytes = reader.tailBytes();
  return {};
}

}  // namespace voice
