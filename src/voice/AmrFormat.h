// AMR-NB storage streams: the 6-byte "#!AMR\n" header, then frames of one
// table-of-contents (TOC) byte and the frame's speech bits. Bits 3-6 of the
// TOC byte give the mode, and the mode the frame's size.
//
// AmrFrameReader walks a stream the way the game's decoder always has: the
// first frame fixes the TOC byte and the frame size; every later frame is the
// next byte equal to that TOC byte and the frame-size bytes from there, so
// anything in between (the "#!AMR\n" header of an appended part, a stray
// byte) is skipped. A message therefore plays in one mode.
//
// Memory: the reader only points into the caller's bytes, which must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "src/voice/VoiceStatus.h"

namespace voice {

inline constexpr char kAmrMagic[] = "#!AMR\n";
inline constexpr size_t kAmrMagicSize = sizeof kAmrMagic - 1;
inline constexpr int kAmrSampleRate = 8000;
inline constexpr int kAmrFrameSamples = 160;  // 20 ms
inline constexpr size_t kAmrFramePcmBytes = kAmrFrameSamples * 2;

// The eight speech modes, in TOC order.
enum class AmrMode : uint8_t { MR475, MR515, MR59, MR67, MR74, MR795, MR102, MR122, Count };
inline constexpr int kAmrModeCount = static_cast<int>(AmrMode::Count);

inline constexpr int kAmrBitRate[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
// Frame bytes, TOC byte included: round(round(rate / 50 / 8) + 0.5).
inline constexpr int kAmrFrameBytes[] = {13, 14, 16, 18, 20, 21, 27, 32};
static_assert(std::size(kAmrBitRate) == kAmrModeCount);
static_assert(std::size(kAmrFrameBytes) == kAmrModeCount);

// The mode field of a TOC byte, 0..15.
constexpr int amrTocMode(uint8_t toc) { return (toc >> 3) & 0x0F; }

// Frame bytes for a speech mode (0..7); 0 for modes 8-15 (silence
// descriptors, no-data and reserved frames), whose size the table does not give.
constexpr int amrFrameBytes(int mode) {
  return mode >= 0 && mode < kAmrModeCount ? kAmrFrameBytes[mode] : 0;
}

// True when the bytes start with "#!AMR\n".
bool hasAmrMagic(const uint8_t* data, size_t size);

class AmrFrameReader {
 public:
  // stream: the bytes after "#!AMR\n".
  AmrFrameReader(const uint8_t* stream, size_t size);

  // Reads the first frame. Fails (AmrNoFrame, AmrShortFrame, AmrUnknownMode)
  // when there is none, the stream ends inside it or its mode has no frame size.
  VoiceStatus start();

  // The next whole frame (frameBytes() bytes, TOC byte first), the first
  // frame on the first call; null at the end. A last frame cut short is
  // not returned; tailBytes() then says how many of its bytes were there.
  // NOTE: call start() first, and only go on when it succeeded.
  const uint8_t* next();

  uint8_t toc() const { return toc_; }
  int mode() const { return amrTocMode(toc_); }
  int frameBytes() const { return frameBytes_; }
  // Frames returned so far.
  size_t frames() const { return frames_; }
  // Bytes passed over between frames so far.
  uint64_t skippedBytes() const { return skipped_; }
  // Bytes of a frame cut short by the end of the stream (0 when none).
  size_t tailBytes() const { return tail_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  uint8_t toc_ = 0;
  int frameBytes_ = 0;
  size_t frames_ = 0;
  uint64_t skipped_ = 0;
  size_t tail_ = 0;
};

// Summary of a stream as the decoder sees it.
struct AmrStreamInfo {
  int mode = 0;
  int frameBytes = 0;
  size_t frames = 0;
  uint64_t skippedBytes = 0;
  size_t tailBytes = 0;
  size_t parts = 0;  // "#!AMR\n" headers seen inside the stream, plus the first
};

// Walks a whole stream (header included) without decoding it.
VoiceStatus inspectAmr(const uint8_t* data, size_t size, AmrStreamInfo* info);

}  // namespace voice
