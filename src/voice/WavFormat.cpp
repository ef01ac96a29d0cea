// WAV reading and the game's WAV header, and the host's format block.
#include "src/voice/WavFormat.h"

#include <cmath>
#include <cstring>
#include <string>

namespace voice {
namespace {

// Turns WAV files into 16-bit mono samples, builds the WAV header used for decoded messages, and
// converts the host's format block both ways. readWav walks the chunks and returns a view into the
// caller's bytes, which must outlive the WavAudio that wavToMono16 then reads. Its format chunk
// has to come before the data chunk, because the format gives the frame size. Both readers replace
// zero or missing fields with the PcmFormat defaults, which keeps later divisions away from 0. The
// writers fill fixed layouts from front to back, so the order of their steps is the layout itself.
constexpr PcmFormat kDefaults{};
constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;
constexpr uint32_t kStreamingSize = 0xFFFFFFFFu;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Takes the pointer by reference and moves it past what was written, as put32 and putTag do, so a
// row of calls lays fields down without offsets.
void put16(uint8_t*& p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p += 2;
}
void put32(uint8_t*& p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  p += 4;
}
// Copies exactly four characters and leaves out the terminating zero; tag must have at least four.
void putTag(uint8_t*& p, const char* tag) {
  std::memcpy(p, tag, 4);
  p += 4;
}

// The format chunk's fields; those it lacks or holds as 0 take the defaults.
VoiceStatus readFormatChunk(const uint8_t* c, size_t size, WavAudio* out) {
  PcmFormat& f = out->format;
  uint16_t tag = kTagPcm;
  if (size >= 2 && le16(c) != 0) tag = le16(c);
  // Only this field of the GUID is compared. An extensible chunk too short to contain it keeps the
  // tag 0xFFFE, which the next test accepts as PCM.
  if (tag == kTagExtensible && size >= 26) tag = le16(c + 24);  // sub-format GUID's first field
  if (tag != kTagPcm && tag != kTagExtensible)
    return VoiceStatus::fail(VoiceError::WavNotPcm, "WAV audio is not integer PCM (format tag " +
                                                        std::to_string(tag) + ")");
  // A field is read only when the chunk reaches past its last byte. A 14-byte chunk, for example,
  // supplies channels and rate, while the sample width becomes 16 bits.
  const uint32_t channels = size >= 4 ? le16(c + 2) : 0;
  const uint32_t rate = size >= 8 ? le32(c + 4) : 0;
  const uint32_t bits = size >= 16 ? le16(c + 14) : 0;
  out->defaulted = size < 16 || channels == 0 || rate == 0 || bits == 0;
  f.channels = channels ? channels : kDefaults.channels;
  f.sampleRate = rate ? rate : kDefaults.sampleRate;
  f.bitsPerSample = bits ? bits : kDefaults.bitsPerSample;
  // Also guarantees that bitsPerSample / 8 is 1 to 4, which readWav needs for its divisor and
  // wavToMono16 for its choice of case.
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24 &&
      f.bitsPerSample != 32)
    return VoiceStatus::fail(
        VoiceError::WavSampleWidth,
        "WAV samples of " + std::to_string(f.bitsPerSample) + " bits (8, 16, 24 or 32 are read)");
  return {};
}

}  // namespace

VoiceStatus readWav(const uint8_t* file, size_t size, WavAudio* out) {
  *out = WavAudio{};
  if (size < 12 || std::memcmp(file, "RIFF", 4) != 0 || std::memcmp(file + 8, "WAVE", 4) != 0)
    return VoiceStatus::fail(VoiceError::WavNotRiff, "not a WAV file (no RIFF/WAVE header)");
  bool haveFormat = false;
  uint64_t pos = 12;
  while (true) {
    // pos never exceeds size, so the subtraction cannot wrap. Nothing left means the file ended
    // cleanly but lacks a chunk; 1 to 7 bytes left are a broken chunk header.
    if (size - pos < 8) {
      if (!haveFormat)
        return VoiceStatus::fail(
            size == pos ? VoiceError::WavNoFormat : VoiceError::WavTruncated,
            size == pos ? "WAV file has no fmt chunk" : "WAV file ends inside a chunk header");
      return VoiceStatus::fail(
          size == pos ? VoiceError::WavNoData : VoiceError::WavTruncated,
          size == pos ? "WAV file has no data chunk" : "WAV file ends inside a chunk header");
    }
    const uint8_t* head = file + pos;
    const uint32_t declared = le32(head + 4);
    pos += 8;
    const uint64_t left = size - pos;
    if (std::memcmp(head, "data", 4) == 0) {
      if (!haveFormat)
        return VoiceStatus::fail(VoiceError::WavNoFormat,
                                 "WAV data chunk comes before any fmt chunk");
      uint64_t bytes = declared;
      // Must be tested before the length check, which would refuse this marker as a file cut
      // short.
      if (declared == kStreamingSize) {
        bytes = left;
      } else if (bytes > left) {
        return VoiceStatus::fail(VoiceError::WavTruncated,
                                 "WAV file is cut short: its data chunk declares " +
                                     std::to_string(declared) + " bytes, " + std::to_string(left) +
                                     " are there");
      }
      const uint64_t frameBytes =
          static_cast<uint64_t>(out->format.channels) * (out->format.bitsPerSample / 8);
      // Rounds down to whole frames: 10 bytes of 16-bit stereo, at 4 bytes a frame, give 2 frames
      // and 8 bytes.
      out->frames = static_cast<size_t>(bytes / frameBytes);
      out->bytes =
          static_cast<size_t>(out->frames * frameBytes);  // a partial last frame is left out
      out->data = file + pos;
      // The first data chunk ends the walk; chunks behind it are not looked at.
      return {};
    }
    // Has to precede the format chunk's parsing, which trusts declared as the number of readable
    // bytes.
    if (declared > left)
      return VoiceStatus::fail(VoiceError::WavTruncated,
                               "WAV file is cut short inside its \"" +
                                   std::string(reinterpret_cast<const char*>(head), 4) +
                                   "\" chunk");
    // Only the first format chunk counts. Later ones are skipped like chunks with other tags.
    if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
      if (VoiceStatus s = readFormatChunk(file + pos, declared, out); !s.ok()) return s;
      haveFormat = true;
    }
    pos += declared + (declared & 1u);  // chunks are padded to even sizes
    // Keeps pos within the file, on which the unsigned size - pos at the top of the loop depends.
    if (pos > size) pos = size;         // a missing last pad byte is harmless
  }
}

std::vector<int16_t> wavToMono16(const WavAudio& a) {
  std::vector<int16_t> out(a.frames);
  const uint32_t ch = a.format.channels;
  const uint32_t width = a.format.bitsPerSample / 8;
  const uint8_t* p = a.data;
  // A WavAudio without frames may have a null data pointer, so return before any copy.
  if (a.frames == 0) return out;
  if (ch == 1 && width == 2) {
    std::memcpy(out.data(), p, a.frames * 2);  // little-endian on both sides
    return out;
  }
  for (size_t i = 0; i < a.frames; ++i) {
    int64_t sum = 0;
    for (uint32_t c = 0; c < ch; ++c, p += width) {
      int32_t v;  // the sample scaled to 16 bits
      switch (width) {
        case 1:
          // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0
          // and 255 becomes 32512.
          v = (static_cast<int32_t>(p[0]) - 128) * 256;
          break;
        case 2:
          v = static_cast<int16_t>(le16(p));
          break;
        case 3:
          // Keeps the upper two of three little-endian bytes and drops the lowest. The 32-bit case
          // below does the same with its upper two of four.
          v = static_cast<int16_t>(le16(p + 1));
          break;
        default:
          v = static_cast<int16_t>(le16(p + 2));
          break;
      }
      sum += v;
    }
    // Dividing after the sum gives the plain average, rounded toward zero: -3 and 0 make -1. An
    // average of 16-bit values fits 16 bits, so nothing needs clipping.
    out[i] = static_cast<int16_t>(sum / static_cast<int64_t>(ch));
  }
  return out;
}

void writeWavHeader(uint64_t dataBytes, uint8_t out[kWavHeaderSize]) {
  // The RIFF size is data + 40, so the cap leaves room for the 40 and the sum cannot wrap around
  // to a small number.
  constexpr uint64_t kMost = 0xFFFFFFFFu - 40;
  const uint32_t data = static_cast<uint32_t>(dataBytes < kMost ? dataBytes : kMost);
  uint8_t* p = out;
  putTag(p, "RIFF");
  // Counts everything after this field: the 48 header bytes less the first 8, plus the samples.
  // 16000 bytes of samples give 16040.
  put32(p, data + 40);
  putTag(p, "WAVE");
  putTag(p, "fmt ");
  put32(p, 20);
  put16(p, kTagPcm);
  put16(p, 1);      // channels
  put32(p, 8000);   // sample rate
  // 8000 samples a second at 2 bytes each; rate, block align and bits have to change together.
  put32(p, 16000);  // byte rate
  put16(p, 2);      // block align
  put16(p, 16);     // bits
  put32(p, 0);      // the 4 zero bytes of the 20-byte format block
  putTag(p, "data");
  put32(p, data);
}

std::vector<uint8_t> makeWav(const int16_t* samples, size_t count) {
  std::vector<uint8_t> out(kWavHeaderSize + count * 2);
  writeWavHeader(static_cast<uint64_t>(count) * 2, out.data());
  // samples may be null when count is 0; the result is then a header declaring no data.
  if (count) std::memcpy(out.data() + kWavHeaderSize, samples, count * 2);
  return out;
}

// Each field is taken only if the block reaches its end, so a block of 8 to 31 bytes supplies just
// the rate. memcpy is used because the block need not be aligned for a double or a 32-bit value.
PcmFormat readStreamDescription(const uint8_t* block, size_t size) {
  PcmFormat f;
  if (!block) return f;
  if (size >= 8) {
    double rate;
    std::memcpy(&rate, block, sizeof rate);
    // Below 1 Hz (0, negative, NaN) would blow up the record time; take the default.
    if (std::isfinite(rate) && rate >= 1.0) f.sampleRate = rate;
  }
  if (size >= 32) {
    uint32_t v;
    std::memcpy(&v, block + 28, 4);
    if (v) f.channels = v;
  }
  if (size >= 36) {
    uint32_t v;
    std::memcpy(&v, block + 32, 4);
    if (v) f.bitsPerSample = v;
  }
  return f;
}

void writeStreamDescription(const PcmFormat& format, uint8_t out[kStreamDescriptionSize]) {
  // rate, format id, flags, bytes per packet, frames per packet, bytes per
  // frame, channels, bits, reserved.
  constexpr uint32_t kLinearPcm = 0x6C70636D;                // 'lpcm'
  constexpr uint32_t kSignedPacked = (1u << 2) | (1u << 3);  // signed integer, packed
  // Bits are rounded up to whole bytes: 24-bit stereo gives 2 * 3 = 6. With one frame to a packet,
  // the same number serves as packet and frame size.
  const uint32_t frameBytes = format.channels * ((format.bitsPerSample + 7) / 8);
  const uint32_t fields[8] = {kLinearPcm, kSignedPacked,   frameBytes,           1,
                              frameBytes, format.channels, format.bitsPerSample, 0};
  std::memcpy(out, &format.sampleRate, sizeof format.sampleRate);
  // The 8 fields fill offsets 8 to 39. That puts channels, the sixth, at 28 and bits, the seventh,
  // at 32, where readStreamDescription looks for them, so the array's order must not change.
  std::memcpy(out + 8, fields, sizeof fields);
}

}  // namespace voice
