// PCM <-> AMR-NB through opencore-amr.
//
// Encoding takes 16-bit little-endian mono PCM at 8000 Hz (what the host's
// recorder hands over) and makes an AMR storage stream: "#!AMR\n", then one
// 12.2 kbit/s frame per 160 samples, the last one completed with silence.
// Decoding walks the stream with AmrFrameReader (so appended parts and stray
// bytes are skipped the way the game always has) and makes 160 samples per
// frame.
//
// Threads: the codec objects hold opencore state and belong to one thread at
// a time; the free functions make their own and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/voice/AmrFormat.h"
#include "src/voice/VoiceStatus.h"

namespace voice {

class AmrEncoder {
 public:
  AmrEncoder();  // voice activity detection off: every frame is speech
  ~AmrEncoder();
  AmrEncoder(const AmrEncoder&) = delete;
  AmrEncoder& operator=(const AmrEncoder&) = delete;

  bool ok() const { return state_ != nullptr; }
  // Encodes 160 samples into out (room for 32 bytes) in mode 12.2; returns
  // the frame's size, TOC byte included.
  int encode(const int16_t* samples, uint8_t* out);

 private:
  void* state_;
};

class AmrDecoder {
 public:
  AmrDecoder();
  ~AmrDecoder();
  AmrDecoder(const AmrDecoder&) = delete;
  AmrDecoder& operator=(const AmrDecoder&) = delete;

  bool ok() const { return state_ != nullptr; }
  // Decodes one whole frame (TOC byte first) into 160 samples.
  // WARNING: the frame must hold the bytes its mode needs (AmrFrameReader
  // only returns such frames).
  void decode(const uint8_t* frame, int16_t* out);

 private:
  void* state_;
};

// Frames the encoder makes for a PCM byte count (whole 320-byte chunks, the
// last partial one completed with silence).
constexpr size_t amrFramesForPcmBytes(size_t bytes) {
  return (bytes + kAmrFramePcmBytes - 1) / kAmrFramePcmBytes;
}

// Appends "#!AMR\n" and the frames of `bytes` bytes of 16-bit little-endian
// PCM to out. Fails only when opencore cannot set up its state.
VoiceStatus encodePcmToAmr(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* out);

// What decodeAmr found besides the samples.
struct AmrDecodeStats {
  int mode = 0;
  size_t frames = 0;
  uint64_t skippedBytes = 0;
  size_t tailBytes = 0;  // a last frame cut short, dropped
};

// Decodes an AMR storage stream (header included) and appends the samples
// to out, 160 per frame. Fails with AmrNoMagic, AmrNoFrame, AmrShortFrame,
// AmrUnknownMode or AmrCodec; a last frame cut short is dropped, and said in
// stats.
VoiceStatus decodeAmr(const uint8_t* data, size_t size, std::vector<int16_t>* out,
                      AmrDecodeStats* stats = nullptr);

}  // namespace voice
