// opencore-amr's encoder and decoder behind RAII, and the whole-stream loops.
#include "src/voice/AmrCodec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <bit>
#include <cstring>
#include <string>

namespace voice {
namespace {

// Converts PCM to an AMR stream and back, one frame at a time. Each whole-stream function creates
// its own codec object, checks ok() before using it, enlarges the caller's vector to an upper
// bound, writes through a raw pointer and trims the vector at the end. Decoding takes its frames
// from AmrFrameReader, which yields complete ones only. Results are appended after whatever the
// vector already holds.
static_assert(std::endian::native == std::endian::little,
              "PCM from the host is little-endian and copied as is");

constexpr int kMaxFrameBytes = kAmrFrameBytes[kAmrModeCount - 1];

}  // namespace

AmrEncoder::AmrEncoder() : state_(Encoder_Interface_init(0)) {}
AmrEncoder::~AmrEncoder() {
  if (state_) Encoder_Interface_exit(state_);
}

int AmrEncoder::encode(const int16_t* samples, uint8_t* out) {
  return Encoder_Interface_Encode(state_, MR122, samples, out, 0);
}

AmrDecoder::AmrDecoder() : state_(Decoder_Interface_init()) {}
AmrDecoder::~AmrDecoder() {
  if (state_) Decoder_Interface_exit(state_);
}

void AmrDecoder::decode(const uint8_t* frame, int16_t* out) {
  // The last argument is the library's bad-frame flag; 0 decodes the frame as received.
  Decoder_Interface_Decode(state_, frame, out, 0);
}

VoiceStatus encodePcmToAmr(const uint8_t* pcm, size_t bytes, std::vector<uint8_t>* out) {
  AmrEncoder encoder;
  if (!encoder.ok())
    return VoiceStatus::fail(VoiceError::AmrCodec, "the AMR encoder could not start");
  const size_t frames = amrFramesForPcmBytes(bytes);
  // Kept as an offset, since resize() may move the storage; the write pointer is taken only
  // afterwards.
  const size_t start = out->size();
  out->resize(start + kAmrMagicSize + frames * kMaxFrameBytes);
  uint8_t* w = out->data() + start;
  std::memcpy(w, kAmrMagic, kAmrMagicSize);
  w += kAmrMagicSize;
  int16_t chunk[kAmrFrameSamples];
  for (size_t f = 0; f < frames; ++f) {
    const size_t at = f * kAmrFramePcmBytes;
    // at stays below bytes because the frame count is rounded up. For 700 bytes there are 3
    // frames, and the last copies 700 - 640 = 60 bytes over a zeroed chunk.
    const size_t n = bytes - at < kAmrFramePcmBytes ? bytes - at : kAmrFramePcmBytes;
    if (n < kAmrFramePcmBytes) std::memset(chunk, 0, sizeof chunk);
    std::memcpy(chunk, pcm + at, n);
    const int made = encoder.encode(chunk, w);
    // Checked before w advances, so the frames together stay within the kMaxFrameBytes reserved
    // for each.
    if (made < 1 || made > kMaxFrameBytes)
      return VoiceStatus::fail(VoiceError::AmrCodec,
                               "the AMR encoder failed on frame " + std::to_string(f));
    w += made;
  }
  out->resize(static_cast<size_t>(w - out->data()));
  return {};
}

VoiceStatus decodeAmr(const uint8_t* data, size_t size, std::vector<int16_t>* out,
                      AmrDecodeStats* stats) {
  if (!hasAmrMagic(data, size))
    return VoiceStatus::fail(VoiceError::AmrNoMagic, "not an AMR file (no \"#!AMR\\n\" header)");
  AmrFrameReader reader(data + kAmrMagicSize, size - kAmrMagicSize);
  // start() has to succeed first: it sets the frame size that the division below uses, and rejects
  // a size of zero.
  if (VoiceStatus s = reader.start(); !s.ok()) return s;
  AmrDecoder decoder;
  if (!decoder.ok())
    return VoiceStatus::fail(VoiceError::AmrCodec, "the AMR decoder could not start");
  // Contiguous frames are the rule: size the output for all of them once.
  const size_t start = out->size();
  // Frames do not overlap, so this is an upper bound: 100 stream bytes at 32 per frame leave room
  // for 3 frames, or 480 samples.
  const size_t most = (size - kAmrMagicSize) / static_cast<size_t>(reader.frameBytes());
  out->resize(start + most * kAmrFrameSamples);
  int16_t* w = out->data() + start;
  while (const uint8_t* frame = reader.next()) {
    decoder.decode(frame, w);
    w += kAmrFrameSamples;
  }
  // Skipped bytes can make the real frame count lower than the estimate, so the unused samples are
  // cut off.
  out->resize(start + reader.frames() * kAmrFrameSamples);
  if (stats) {
    stats->mode = reader.mode();
    stats->frames = reader.frames();
    stats->skippedBytes = reader.skippedBytes();
    stats->tailBytes = reader.tailBytes();
  }
  return {};
}

}  // namespace voice
