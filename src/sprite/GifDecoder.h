// GIF decoding: an animated GIF file into full-size RGBA frames with their
// delays and disposal methods, composed onto a logical-screen canvas so that a
// Sprite2D can play them as an animation.
//
// Composition follows the game's own rules (see SetPixels in GifDecoder.cpp),
// which are not the GIF standard's disposal semantics:
//   disposal 0    the frame starts from a fully transparent canvas;
//   disposal 1    drawn over the previous frame, transparent pixels show it;
//   disposal 2    as 1, with the previous image's rectangle cleared first;
//   disposal 3    drawn over the frame after the last disposal-2 frame, every
//                 pixel written (transparent ones included);
//   disposal 4-7  drawn over the previous frame, every pixel written.
//
// Memory: the decoder's frame list holds one reference to each frame; a frame
// owns its image. A user that keeps a frame or image beyond the decoder's
// life retains the frame (or copies the pixels, as a texture upload does).
// Threads: a decoder is a plain object used by one thread at a time. Its
// frames are engine objects: while a director runs, destroy the decoder on
// the frame-loop thread (the frames' deletion is put off to the frame's end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "src/sprite/GifFrame.h"

namespace rpgcore {

class GifDecoder {
 public:
  GifDecoder();
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // True when data starts with "GIF87a" or "GIF89a".
  static bool IsGifImage(const unsigned char* data, size_t size);

  // Reads the whole file through the engine's file utilities (so it may come
  // from a pack), then decodes it as initWithData does. False + log line when
  // the file cannot be read.
  bool initWithPath(const std::string& path);

  // Decodes a whole GIF held in memory. False + log line for a wrong
  // signature, an image without any colour table, an unknown block, data that
  // ends before the trailer, or a file over the memory budget. Frames made
  // before such a failure stay (callers that want all-or-nothing check the
  // result). `name` is only used in log lines. Call once per decoder.
  bool initWithData(const unsigned char* data, size_t size, const std::string& name = "<memory>");

  // Number of frames made.
  int TotalFrames() const { return static_cast<int>(frames_.size()); }
  // The frame at index, or null when index is negative or not below the count.
  GifFrame* getFrameByIndex(int index) const;

  int getWidth() const { return width_; }    // logical screen width
  int getHeight() const { return height_; }  // logical screen height
  // From the "NETSCAPE2.0" extension; 0 when absent (0 also means "forever").
  int getLoopCount() const { return loopCount_; }
  bool hasLoopExtension() const { return hasLoopExtension_; }

  // Upper bound on the bytes one file's frames may take (all frames
  // together, pixels plus a little per frame); a file past it fails. Hostile files can ask for a
  // 65535 x 65535 canvas per frame in a few bytes each.
  void setMemoryBudget(uint64_t bytes) { budget_ = bytes; }
  static constexpr uint64_t kDefaultMemoryBudget = 1024ull * 1024 * 1024;

  // The last failure's reason ("" after success); the log line carries it too.
  const std::string& error() const { return error_; }

 private:
  struct Rgba {
    uint8_t r, g, b, a;
  };
  struct Work;  // LZW tables and scratch buffers, alive during one decode

  bool fail(const std::string& why);
  bool readContents();
  bool readImage();
  bool readGraphicControlExt();
  bool readApplicationExt();
  bool skipBlocks();
  bool readColorTable(Rgba* table, int size);
  void decodeImageData(size_t dataStart, size_t dataEnd, size_t nIndexes);
  // Composes the current image onto canvas (uninitialised memory), starting
  // from the base frame's pixels, or transparent when there is none.
  void setPixels(uint8_t* canvas, const GifFrame* base);
  const GifFrame* baseFrame() const;
  void resetFrame();

  // Input (valid only during initWithData).
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  std::string name_;

  // Logical screen.
  int width_ = 0, height_ = 0;
  bool globalTableFlag_ = false;
  int globalTableSize_ = 0;
  int backgroundIndex_ = 0;
  int aspect_ = 0;

  // Current image.
  int imgX_ = 0, imgY_ = 0, imgW_ = 0, imgH_ = 0;
  bool localTableFlag_ = false;
  bool interlace_ = false;
  int localTableSize_ = 0;
  int transparentIndex_ = 0;
  bool transparency_ = false;
  int delay_ = 0;
  int disposal_ = 0;

  // Previous image.
  int prevX_ = 0, prevY_ = 0, prevW_ = 0, prevH_ = 0;
  GifFrame* previousFrame_ = nullptr;
  GifFrame* currentFrame_ = nullptr;
  int lastDisposal2_ = -1;  // index of the last frame with disposal 2, -1 when none

  int loopCount_ = 0;
  bool hasLoopExtension_ = false;

  Rgba background_{0, 0, 0, 0};
  Rgba lastBackground_{0, 0, 0, 0};
  // Tables hold all 256 entries; entries past the declared size are opaque
  // black, so an index beyond the table reads black, never past the array.
  Rgba globalTable_[256];
  Rgba localTable_[256];
  Rgba* activeTable_ = nullptr;

  uint64_t budget_ = kDefaultMemoryBudget;
  uint64_t used_ = 0;
  std::unique_ptr<Work> work_;
  std::vector<GifFrame*> frames_;  // one reference each
  std::string error_;
  bool used_once_ = false;
};

}  // namespace rpgcore
