// A GIF writer for tests and benchmarks: builds files with every feature the
// decoder reads (local tables, interlacing, transparency, every disposal,
// loop extension, deferred clear codes) and, for hostile fixtures, raw code
// streams and raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace giftest {

struct Color {
  uint8_t r, g, b;
};

struct Image {
  int x = 0, y = 0, w = 0, h = 0;
  std::vector<uint8_t> pixels;    // w * h indexes, display order (top row first)
  std::vector<Color> localTable;  // empty: no local table
  int localTableBits = 0;         // 0: smallest that holds localTable
  bool interlace = false;
  bool gce = false;  // write a graphic control extension first
  int disposal = 0, delay = 0;
  bool transparency = false;
  int transparentIndex = 0;
  int minCodeSize = 0;         // 0: from the table size (at least 2)
  bool deferredClear = false;  // keep coding at 12 bits when the table fills
};

struct File {
  int width = 0, height = 0;
  std::vector<Color> globalTable;  // empty: no global table
  int globalTableBits = 0;
  int background = 0;
  bool loop = false;
  int loopCount = 0;
  std::vector<Image> images;
  bool trailer = true;
  std::string version = "89a";
};

inline void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Bits needed for a table of n colours (1..8).
inline int tableBits(size_t n) {
  int b = 1;
  while ((1u << b) < n && b < 8) ++b;
  return b;
}

inline void putTable(std::vector<uint8_t>& out, const std::vector<Color>& t, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    const Color c = i < static_cast<int>(t.size()) ? t[static_cast<size_t>(i)] : Color{0, 0, 0};
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
}

// Packs codes LSB first and cuts them into sub-blocks of up to 255 bytes,
// ending with the zero-size block.
class BitPacker {
 public:
  void put(uint32_t code, int bits) {
    acc_ |= static_cast<uint64_t>(code) << n_;
    n_ += bits;
    while (n_ >= 8) {
      bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
      acc_ >>= 8;
      n_ -= 8;
    }
  }
  std::vector<uint8_t> blocks(size_t blockSize = 255) {
    if (n_ > 0) bytes_.push_back(static_cast<uint8_t>(acc_ & 0xFF));
    acc_ = 0;
    n_ = 0;
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bytes_.size(); i += blockSize) {
      const size_t k = std::min(blockSize, bytes_.size() - i);
      out.push_back(static_cast<uint8_t>(k));
      out.insert(out.end(), bytes_.begin() + static_cast<long>(i),
                 bytes_.begin() + static_cast<long>(i + k));
    }
    out.push_back(0);
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int n_ = 0;
};

// GIF LZW with the standard early code-size change. With deferredClear the
// encoder stops adding strings when the table is full and goes on coding
// against it (no clear code), which decoders must follow.
inline std::vector<uint8_t> lzwEncode(const std::vector<uint8_t>& idx, int minCodeSize,
                                      bool deferredClear) {
  BitPacker bp;
  const uint32_t clear = 1u << minCodeSize, eoi = clear + 1;
  std::unordered_map<uint32_t, uint32_t> dict;
  uint32_t next = eoi + 1;
  int bits = minCodeSize + 1;
  bp.put(clear, bits);
  if (idx.empty()) {
    bp.put(eoi, bits);
    return bp.blocks();
  }
  uint32_t cur = idx[0];
  auto emit = [&](uint32_t code) { bp.put(code, bits); };
  for (size_t i = 1; i < idx.size(); ++i) {
    const uint8_t c = idx[i];
    const uint32_t key = (cur << 8) | c;
    auto it = dict.find(key);
    if (it != dict.end()) {
      cur = it->second;
      continue;
    }
    emit(cur);
    if (next >= (1u << bits) && bits < 12) ++bits;
    if (next < 4096) {
      dict[key] = next++;
      if (next == 4096 && !deferredClear) {
        bp.put(clear, bits);
        dict.clear();
        next = eoi + 1;
        bits = minCodeSize + 1;
      }
    }
    cur = c;
  }
  emit(cur);
  if (next >= (1u << bits) && bits < 12) ++bits;
  bp.put(eoi, bits);
  return bp.blocks();
}

inline void putHeader(std::vector<uint8_t>& out, const File& f) {
  const std::string sig = "GIF" + f.version;
  out.insert(out.end(), sig.begin(), sig.end());
  put16(out, f.width);
  put16(out, f.height);
  const int gbits = f.globalTable.empty() ? 0
                    : f.globalTableBits   ? f.globalTableBits
                                          : tableBits(f.globalTable.size());
  out.push_back(static_cast<uint8_t>(f.globalTable.empty() ? 0 : (0x80 | 0x70 | (gbits - 1))));
  out.push_back(static_cast<uint8_t>(f.background));
  out.push_back(0);
  if (!f.globalTable.empty()) putTable(out, f.globalTable, gbits);
  if (f.loop) {
    out.insert(out.end(), {0x21, 0xFF, 11});
    const char* app = "NETSCAPE2.0";
    out.insert(out.end(), app, app + 11);
    out.insert(out.end(), {3, 1});
    put16(out, f.loopCount);
    out.push_back(0);
  }
}

inline void putGce(std::vector<uint8_t>& out, int disposal, int delay, bool transparency,
                   int transparentIndex) {
  out.insert(out.end(), {0x21, 0xF9, 4});
  out.push_back(static_cast<uint8_t>(((disposal & 7) << 2) | (transparency ? 1 : 0)));
  put16(out, delay);
  out.push_back(static_cast<uint8_t>(transparentIndex));
  out.push_back(0);
}

// Image descriptor and local table, without the image data.
inline void putDescriptor(std::vector<uint8_t>& out, const Image& im, int* lbitsOut = nullptr) {
  out.push_back(0x2C);
  put16(out, im.x);
  put16(out, im.y);
  put16(out, im.w);
  put16(out, im.h);
  const int lbits = im.localTable.empty() ? 0
                    : im.localTableBits   ? im.localTableBits
                                          : tableBits(im.localTable.size());
  out.push_back(static_cast<uint8_t>((im.localTable.empty() ? 0 : (0x80 | (lbits - 1))) |
                                     (im.interlace ? 0x40 : 0)));
  if (!im.localTable.empty()) putTable(out, im.localTable, lbits);
  if (lbitsOut) *lbitsOut = lbits;
}

// Source rows in the order an interlaced image stores them.
inline std::vector<uint8_t> interlaceRows(const std::vector<uint8_t>& px, int w, int h) {
  std::vector<uint8_t> out;
  out.reserve(px.size());
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int r = start[p]; r < h; r += step[p])
      out.insert(out.end(), px.begin() + static_cast<long>(r) * w,
                 px.begin() + static_cast<long>(r + 1) * w);
  return out;
}

inline std::vector<uint8_t> encode(const File& f) {
  std::vector<uint8_t> out;
  putHeader(out, f);
  const int gbits = f.globalTable.empty() ? 0
                    : f.globalTableBits   ? f.globalTableBits
                                          : tableBits(f.globalTable.size());
  for (const Image& im : f.images) {
    if (im.gce) putGce(out, im.disposal, im.delay, im.transparency, im.transparentIndex);
    int lbits = 0;
    putDescriptor(out, im, &lbits);
    int mcs = im.minCodeSize ? im.minCodeSize : std::max(2, lbits ? lbits : gbits);
    out.push_back(static_cast<uint8_t>(mcs));
    const auto data = im.interlace ? interlaceRows(im.pixels, im.w, im.h) : im.pixels;
    const auto blocks = lzwEncode(data, mcs, im.deferredClear);
    out.insert(out.end(), blocks.begin(), blocks.end());
  }
  if (f.trailer) out.push_back(0x3B);
  return out;
}

}  // namespace giftest
