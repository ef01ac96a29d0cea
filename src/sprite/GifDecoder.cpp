// GIF decoding and frame composition.
#include "src/sprite/GifDecoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "src/sprite/GifLzw.h"
#include "src/sprite/SpriteEngine.h"

namespace rpgcore {

// Parses a GIF byte stream block by block and composes each image into a full-canvas RGBA frame.
// initWithData reads the screen header, then readContents dispatches on block bytes: extensions
// store delay, disposal and transparency in members, and readImage consumes them for the image
// that follows. readImage gathers the data, decodes it into indexes, has setPixels draw them over
// the frame chosen by baseFrame, and finishes with resetFrame, which turns the current image into
// the previous one. The parsers share data_, size_ and pos_, and keep pos_ at or below size_, so
// size_ - pos_ cannot wrap.
struct GifDecoder::Work {
  std::vector<uint8_t> compressed;  // one image's data sub-blocks, joined
  std::vector<uint8_t> indexes;     // one image's colour indexes
};

namespace {

// What one frame costs beyond its pixels (frame, image and list entry), for
// the memory budget.
constexpr uint64_t kFrameOverhead = 256;

inline int le16(const unsigned char* p) { return p[0] | (p[1] << 8); }

// Canvas row of source row i of an interlaced image of h rows.
struct InterlaceRows {
  static void build(int h, std::vector<int>& rows) {
    rows.clear();
    rows.reserve(static_cast<size_t>(h));
    // Rows arrive in four passes. For h = 10 the list is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, so the
    // fourth row in the data lands on row 2. A pass whose start is not below h adds nothing.
    static const int kStart[4] = {0, 4, 2, 1};
    static const int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int r = kStart[pass]; r < h; r += kStep[pass]) rows.push_back(r);
  }
};

}  // namespace

GifDecoder::GifDecoder() {
  for (auto& c : globalTable_) c = {0, 0, 0, 255};
  for (auto& c : localTable_) c = {0, 0, 0, 255};
}

GifDecoder::~GifDecoder() {
  for (GifFrame* f : frames_) f->release();
}

bool GifDecoder::IsGifImage(const unsigned char* data, size_t size) {
  if (!data || size < 6) return false;
  return std::memcmp(data, "GIF", 3) == 0 &&
         (std::memcmp(data + 3, "87a", 3) == 0 || std::memcmp(data + 3, "89a", 3) == 0);
}

GifFrame* GifDecoder::getFrameByIndex(int index) const {
  if (index < 0 || index >= TotalFrames()) return nullptr;
  return frames_[static_cast<size_t>(index)];
}

bool GifDecoder::fail(const std::string& why) {
  error_ = why;
  engine::log("GifDecoder: %s: %s", name_.c_str(), why.c_str());
  return false;
}

bool GifDecoder::initWithPath(const std::string& path) {
  std::vector<unsigned char> bytes;
  if (!spriteReadFile(path, bytes)) {
    // name_ is set here because initWithData, which normally sets it, is not reached. The decoder
    // is not marked as used either, so another init call may follow.
    name_ = path;
    return fail("cannot read the file");
  }
  return initWithData(bytes.data(), bytes.size(), path);
}

bool GifDecoder::initWithData(const unsigned char* data, size_t size, const std::string& name) {
  name_ = name;
  if (used_once_) return fail("decoder already used");
  // Set before the signature check, so even a rejected file uses the decoder up; the frame list,
  // previous-image state and memory count are not rewound for a second file.
  used_once_ = true;
  if (!IsGifImage(data, size)) return fail("not a GIF file (bad signature)");
  data_ = data;
  size_ = size;

  // Logical screen descriptor.
  if (size_ < 13) return fail("truncated logical screen descriptor");
  width_ = le16(data_ + 6);
  height_ = le16(data_ + 8);
  const int packed = data_[10];
  globalTableFlag_ = (packed & 0x80) != 0;
  // Table sizes are powers of two: a low field of 0 gives 2 entries, 7 gives 256.
  globalTableSize_ = 2 << (packed & 7);
  backgroundIndex_ = data_[11];
  aspect_ = data_[12];
  pos_ = 13;
  if (globalTableFlag_) {
    if (!readColorTable(globalTable_, globalTableSize_))
      return fail("truncated global colour table");
    background_ = globalTable_[backgroundIndex_];
  }

  // The work areas live for one decode; the thread keeps them for its next
  // one (up to a size), so a decode starts on warm memory.
  constexpr size_t kKeptWorkBytes = size_t{8} << 20;
  thread_local std::unique_ptr<Work> spare;
  // Taking the spare leaves it null until it is handed back below. A Work whose buffers have grown
  // past 8 MiB is freed instead, so one huge image does not tie memory to the thread.
  work_ = spare ? std::move(spare) : std::make_unique<Work>();
  const bool ok = readContents();
  if (work_->compressed.capacity() + work_->indexes.capacity() <= kKeptWorkBytes)
    spare = std::move(work_);
  work_.reset();
  data_ = nullptr;
  size_ = pos_ = 0;
  if (ok) error_.clear();
  return ok;
}

bool GifDecoder::readColorTable(Rgba* table, int size) {
  const size_t bytes = static_cast<size_t>(size) * 3;
  if (size_ - pos_ < bytes) return false;
  const unsigned char* p = data_ + pos_;
  for (int i = 0; i < size; ++i, p += 3) table[i] = {p[0], p[1], p[2], 255};
  for (int i = size; i < 256; ++i) table[i] = {0, 0, 0, 255};
  pos_ += bytes;
  return true;
}

bool GifDecoder::readContents() {
  for (;;) {
    if (pos_ >= size_) return fail("data ends before the trailer");
    const int introducer = data_[pos_++];
    switch (introducer) {
      case 0x21: {
        if (pos_ >= size_) return fail("data ends inside an extension");
        const int label = data_[pos_++];
        bool ok;
        if (label == 0xF9)
          ok = readGraphicControlExt();
        else if (label == 0xFF)
          ok = readApplicationExt();
        else
          ok = skipBlocks();
        if (!ok) return fail("data ends inside an extension");
        break;
      }
      case 0x2C:
        if (!readImage()) return false;
        break;
      case 0x3B:
        return true;
      case 0x00:
        break;
      default: {
        char why[64];
        std::snprintf(why, sizeof why, "unknown block 0x%02X at offset %zu", introducer, pos_ - 1);
        return fail(why);
      }
    }
  }
}

bool GifDecoder::skipBlocks() {
  for (;;) {
    if (pos_ >= size_) return false;
    const size_t n = data_[pos_++];
    if (n == 0) return true;
    if (size_ - pos_ < n) return false;
    pos_ += n;
  }
}

bool GifDecoder::readGraphicControlExt() {
  // The fields sit in the first sub-block (4 bytes in every file written to
  // the standard); whatever follows is skipped as sub-blocks, so an odd size
  // cannot throw the reader off the block structure.
  if (pos_ >= size_) return false;
  const size_t n = data_[pos_];
  if (size_ - pos_ - 1 < n) return false;
  if (n >= 4) {
    const unsigned char* p = data_ + pos_ + 1;
    // With p[0] = 0x09 (binary 1001), disposal is 9 >> 2 = 2 and the transparency flag is set.
    disposal_ = (p[0] >> 2) & 7;
    transparency_ = (p[0] & 1) != 0;
    delay_ = le16(p + 1);
    transparentIndex_ = p[3];
  }
  pos_ += 1 + n;
  return skipBlocks();
}

bool GifDecoder::readApplicationExt() {
  if (pos_ >= size_) return false;
  const size_t n = data_[pos_++];
  if (size_ - pos_ < n) return false;
  const bool netscape = n >= 11 && std::memcmp(data_ + pos_, "NETSCAPE2.0", 11) == 0;
  pos_ += n;
  if (n == 0) return true;  // the zero-size block ends the extension already
  if (!netscape) return skipBlocks();
  for (;;) {
    if (pos_ >= size_) return false;
    const size_t m = data_[pos_++];
    if (m == 0) return true;
    if (size_ - pos_ < m) return false;
    // A length of 3 covers the id byte and both count bytes: the bytes 03 01 05 00 set a loop
    // count of 5. If several sub-blocks match, the last one wins.
    if (m >= 3 && data_[pos_] == 1) {
      loopCount_ = le16(data_ + pos_ + 1);
      hasLoopExtension_ = true;
    }
    pos_ += m;
  }
}

bool GifDecoder::readImage() {
  if (size_ - pos_ < 9) return fail("truncated image descriptor");
  const unsigned char* p = data_ + pos_;
  imgX_ = le16(p);
  imgY_ = le16(p + 2);
  imgW_ = le16(p + 4);
  imgH_ = le16(p + 6);
  const int packed = p[8];
  interlace_ = (packed & 0x40) != 0;
  localTableFlag_ = (packed & 0x80) != 0;
  localTableSize_ = 2 << (packed & 7);
  pos_ += 9;

  if (localTableFlag_) {
    if (!readColorTable(localTable_, localTableSize_)) return fail("truncated local colour table");
    activeTable_ = localTable_;
  } else {
    activeTable_ = globalTableFlag_ ? globalTable_ : nullptr;
    if (backgroundIndex_ == transparentIndex_) background_ = {0, 0, 0, 0};
  }
  // Without any colour table there is no entry to mark transparent: fail
  // before touching one.
  if (!activeTable_) return fail("image without a colour table");
  Rgba savedTransparent{};
  // The transparent entry gets alpha 0 for this image, which is how setPixels recognises it. The
  // global table serves later images too, so every exit from here on must call restore first.
  if (transparency_) {
    savedTransparent = activeTable_[transparentIndex_];
    activeTable_[transparentIndex_] = {0, 0, 0, 0};
  }
  auto restore = [&] {
    if (transparency_) activeTable_[transparentIndex_] = savedTransparent;
  };

  // The image data: minimum code size, then sub-blocks up to the zero one.
  if (pos_ >= size_) {
    restore();
    return fail("data ends before the image data");
  }
  const int minCodeSize = data_[pos_++];
  std::vector<uint8_t>& compressed = work_->compressed;
  compressed.clear();
  for (;;) {
    if (pos_ >= size_) {
      restore();
      return fail("data ends inside the image data");
    }
    const size_t n = data_[pos_++];
    if (n == 0) break;
    if (size_ - pos_ < n) {
      restore();
      return fail("data ends inside the image data");
    }
    compressed.insert(compressed.end(), data_ + pos_, data_ + pos_ + n);
    pos_ += n;
  }

  // Needs 64 bits: 65535 x 65535 x 4 is 17,179,344,900, which a 32-bit product would wrap.
  const uint64_t canvasBytes = static_cast<uint64_t>(width_) * static_cast<uint64_t>(height_) * 4;
  const uint64_t nIndexes = static_cast<uint64_t>(imgW_) * static_cast<uint64_t>(imgH_);
  if (canvasBytes == 0) {
    restore();
    return fail("empty logical screen");
  }
  if (!GifFrame::imageSizeAcceptable(width_, height_)) {
    restore();
    resetFrame();
    return fail("cannot create the frame image (logical screen too large)");
  }
  // Each frame also costs its objects, so a flood of 1 x 1 frames is bounded too.
  if (used_ + canvasBytes + kFrameOverhead + nIndexes > budget_) {
    restore();
    return fail("frames exceed the memory budget");
  }

  std::vector<uint8_t>& indexes = work_->indexes;
  indexes.resize(static_cast<size_t>(nIndexes) + kGifLzwOutputSlack);
  size_t produced = 0;
  if (minCodeSize <= 8) {  // wider codes would make indexes a byte cannot hold: all 0
    // The zero padding is left out of the size passed on, so it can be loaded but is not decoded
    // as codes.
    compressed.insert(compressed.end(), kGifLzwInputSlack, 0);
    produced = GifLzwDecode(compressed.data(), compressed.size() - kGifLzwInputSlack, minCodeSize,
                            indexes.data(), static_cast<size_t>(nIndexes));
  }
  // Short or undecodable data leaves the rest at index 0. The buffer may still hold the previous
  // image's indexes, so this fill cannot be dropped.
  std::memset(indexes.data() + produced, 0, static_cast<size_t>(nIndexes) - produced);

  GifCanvas canvas = takeGifCanvas(static_cast<size_t>(canvasBytes));
  // baseFrame must run before this frame joins the list and before lastDisposal2_ moves. The
  // canvas may be recycled memory, so setPixels has to give each byte a value.
  setPixels(canvas.get(), baseFrame());
  auto* frame = new GifFrame(width_, height_, std::move(canvas), delay_, disposal_);
  used_ += canvasBytes + kFrameOverhead;
  currentFrame_ = frame;
  // The size before push_back is the index this frame is about to get.
  if (disposal_ == 2) lastDisposal2_ = static_cast<int>(frames_.size());
  frames_.push_back(frame);  // the list keeps the creator's reference

  // restore reads transparency_ and resetFrame clears it, so the order matters: swapped, the table
  // would keep its transparent entry.
  restore();
  resetFrame();
  return true;
}

const GifFrame* GifDecoder::baseFrame() const {
  if (disposal_ == 3) {
    // The frame after the most recent disposal-2 frame, if one was made.
    if (lastDisposal2_ < 0) return nullptr;
    // If frame 2 was the last with disposal 2, the base is frame 3. While frame 3 itself is being
    // composed it is not in the list yet, so there is no base.
    const size_t next = static_cast<size_t>(lastDisposal2_) + 1;
    return next < frames_.size() ? frames_[next] : nullptr;
  }
  return disposal_ > 0 ? previousFrame_ : nullptr;
}

void GifDecoder::setPixels(uint8_t* canvas, const GifFrame* base) {
  const size_t canvasBytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  // Every pixel is written when the image covers the canvas and transparent
  // pixels are written too: then the start does not matter.
  const bool coversAll = imgX_ == 0 && imgY_ == 0 && imgW_ >= width_ && imgH_ >= height_ &&
                         disposal_ != 1 && disposal_ != 2;
  if (!coversAll) {
    if (base)
      std::memcpy(canvas, base->getData(), canvasBytes);
    else
      std::memset(canvas, 0, canvasBytes);
  }

  if (disposal_ == 2 && base) {
    const Rgba fill = transparency_ ? Rgba{0, 0, 0, 0} : lastBackground_;
    uint32_t word;
    std::memcpy(&word, &fill, 4);
    // Clamped to the canvas: with width 100, a previous image at x 90 and 20 wide clears columns
    // 90 to 99, and one wholly outside gives an empty loop.
    const int x0 = std::clamp(prevX_, 0, width_), x1 = std::clamp(prevX_ + prevW_, 0, width_);
    const int y0 = std::clamp(prevY_, 0, height_), y1 = std::clamp(prevY_ + prevH_, 0, height_);
    for (int y = y0; y < y1; ++y) {
      uint8_t* row = canvas + (static_cast<size_t>(y) * width_ + x0) * 4;
      for (int x = x0; x < x1; ++x, row += 4) std::memcpy(row, &word, 4);
    }
  }

  // The image rows, clipped to the canvas.
  if (imgX_ >= width_ || imgY_ >= height_ || imgW_ == 0 || imgH_ == 0) return;
  const int cols = std::min(imgW_, width_ - imgX_);
  uint32_t palette[256];
  std::memcpy(palette, activeTable_, sizeof palette);
  const bool keepUnderTransparent = disposal_ == 1 || disposal_ == 2;
  uint32_t alphaMask;
  const Rgba alphaOnly{0, 0, 0, 255};
  std::memcpy(&alphaMask, &alphaOnly, 4);

  std::vector<int> rowMap;
  if (interlace_) InterlaceRows::build(imgH_, rowMap);
  const uint8_t* src = work_->indexes.data();
  for (int i = 0; i < imgH_; ++i, src += imgW_) {
    const int r = interlace_ ? rowMap[static_cast<size_t>(i)] : i;
    const int cy = imgY_ + r;
    if (cy >= height_) {
      // Plain rows only go down, so the rest is off the canvas too; interlaced passes jump back
      // up, and later rows may still be visible.
      if (!interlace_) break;
      continue;
    }
    uint8_t* dst = canvas + (static_cast<size_t>(cy) * width_ + imgX_) * 4;
    if (keepUnderTransparent) {
      // Branch-free: a transparent colour writes back what was there.
      for (int x = 0; x < cols; ++x) {
        const uint32_t c = palette[src[x]];
        uint32_t old;
        std::memcpy(&old, dst + x * 4, 4);
        const uint32_t v = (c & alphaMask) ? c : old;
        std::memcpy(dst + x * 4, &v, 4);
      }
    } else {
      for (int x = 0; x < cols; ++x) std::memcpy(dst + x * 4, &palette[src[x]], 4);
    }
  }
}

// Hands the current image over as the previous one. Delay, disposal and the transparency flag
// apply to a single image, so they are cleared; an image with no graphic control extension before
// it gets 0 for them.
void GifDecoder::resetFrame() {
  prevX_ = imgX_;
  prevY_ = imgY_;
  prevW_ = imgW_;
  prevH_ = imgH_;
  previousFrame_ = currentFrame_;
  lastBackground_ = background_;
  transparency_ = false;
  delay_ = 0;
  disposal_ = 0;
  localTableFlag_ = false;
}

}  // namespace rpgcore
