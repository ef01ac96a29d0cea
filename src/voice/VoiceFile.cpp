// Scrambling, parsing and writing the voice file.
#include "src/voice/VoiceFile.h"

#include <cstring>
#include <mutex>
#include <string>

namespace voice {
namespace {

// Stand-ins for zero mask bytes, one per position in a group of four.
constexpr uint8_t kZeroStandIn[4] = {0x5A, 0xA7, 0x3C, 0xC9};

}  // namespace

// The stream is XORed with a key that repeats every n bytes. For n = 4 the indices for residues 0
// to 3 are 1, 1, 3, 3, so the key is mask[1], mask[1], mask[3], mask[3]. The buffer fits any
// length that the file's one-byte field can hold; a larger n would overrun it.
void scrambleVoiceData(uint8_t* data, size_t size, const uint8_t* mask, size_t n, uint64_t first) {
  // One key byte per residue of i mod n; the stream then repeats it.
  uint8_t key[256];
  for (size_t r = 0; r < n; ++r) key[r] = mask[voiceMaskIndex(r, n)];
  // Enters the key where the stream's count stands: with n = 4 and first = 10, the first byte here
  // uses residue 2.
  size_t r = static_cast<size_t>(first % n);
  for (size_t k = 0; k < size; ++k) {
    data[k] ^= key[r];
    if (++r == n) r = 0;
  }
}

bool hasVoiceMagic(const uint8_t* data, size_t size) {
  // The size test has to come first, so that memcmp does not read past a shorter input.
  return size >= kVoiceMagicSize && std::memcmp(data, kVoiceMagic, kVoiceMagicSize) == 0;
}

VoiceStatus readVoiceFile(const uint8_t* file, size_t size, VoiceFileView* out) {
  *out = VoiceFileView{};
  if (!hasVoiceMagic(file, size))
    return VoiceStatus::fail(VoiceError::VoiceNoMagic, "not a voice file (no \"ZWA000\" header)");
  return readVoiceBody(file + kVoiceMagicSize, size - kVoiceMagicSize, out);
}

VoiceStatus readVoiceBody(const uint8_t* body, size_t size, VoiceFileView* out) {
  *out = VoiceFileView{};
  if (size == 0)
    return VoiceStatus::fail(VoiceError::VoiceBadMask, "voice file ends before its mask length");
  const size_t n = body[0];
  if (n == 0)
    return VoiceStatus::fail(VoiceError::VoiceBadMask, "voice file has a mask length of 0");
  // size is at least 1 here, so size - 1 cannot wrap. A mask that ends exactly at the end of the
  // input is accepted and gives a stream of 0 bytes.
  if (n > size - 1)
    return VoiceStatus::fail(VoiceError::VoiceBadMask, "voice file's mask of " + std::to_string(n) +
                                                           " bytes runs past its end (" +
                                                           std::to_string(size - 1) +
                                                           " bytes follow)");
  out->mask = body + 1;
  out->maskLength = n;
  out->data = out->mask + n;
  out->dataSize = size - 1 - n;
  return {};
}

std::vector<uint8_t> unscrambleVoiceFile(const VoiceFileView& file) {
  // Works on a copy, since the view's bytes belong to the caller and must stay scrambled. One pass
  // from count 0 also covers appended audio, because appending continues the count.
  std::vector<uint8_t> out(file.data, file.data + file.dataSize);
  scrambleVoiceData(out.data(), out.size(), file.mask, file.maskLength);
  return out;
}

std::vector<uint8_t> makeVoiceMask(std::mt19937& random) {
  // Draws 1 to 8 groups of four; a draw of 3 makes a mask of 12 bytes.
  const size_t n = 4 * std::uniform_int_distribution<size_t>(1, kVoiceMaxMask / 4)(random);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<uint8_t> mask(n);
  for (size_t k = 0; k < n; ++k) {
    const auto b = static_cast<uint8_t>(byte(random));
    mask[k] = b ? b : kZeroStandIn[k % 4];
  }
  return mask;
}

std::vector<uint8_t> makeVoiceMask() {
  // Each draw changes the generator's state, so threads have to take turns; the lock is held until
  // the mask is finished.
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> hold(lock);
  return makeVoiceMask(random);
}

std::vector<uint8_t> makeVoiceFile(const std::vector<uint8_t>& mask, const uint8_t* stream,
                                   size_t size) {
  // The length is stored in one byte: 256 would be written as 0, which readVoiceBody rejects.
  if (mask.empty() || mask.size() > 255) return {};
  std::vector<uint8_t> out(kVoiceMaskOffset + mask.size() + size);
  std::memcpy(out.data(), kVoiceMagic, kVoiceMagicSize);
  out[kVoiceMagicSize] = static_cast<uint8_t>(mask.size());
  std::memcpy(out.data() + kVoiceMaskOffset, mask.data(), mask.size());
  uint8_t* data = out.data() + kVoiceMaskOffset + mask.size();
  // With size 0 the stream pointer may be null, which memcpy does not allow even for no bytes.
  if (size) std::memcpy(data, stream, size);
  scrambleVoiceData(data, size, mask.data(), mask.size());
  return out;
}

// stream must not point into file, because the resize may free the bytes it refers to.
VoiceStatus appendVoiceFile(std::vector<uint8_t>* file, const uint8_t* stream, size_t size) {
  VoiceFileView view;
  if (VoiceStatus s = readVoiceFile(file->data(), file->size(), &view); !s.ok()) return s;
  const size_t maskAt = kVoiceMaskOffset;
  const size_t n = view.maskLength;
  // The stream's old length is the count at which the new audio goes on. With a 4-byte mask and 10
  // stored bytes, the new audio starts at offset 21 with count 10. After the resize, view's
  // pointers may dangle, so only the numbers taken here are used.
  const uint64_t first = view.dataSize;
  const size_t at = file->size();
  file->resize(at + size);  // may move the bytes: take the mask by offset
  if (size) std::memcpy(file->data() + at, stream, size);
  scrambleVoiceData(file->data() + at, size, file->data() + maskAt, n, first);
  return {};
}

}  // namespace voice
