// Reference decode for differential tests and benchmarks: giflib's DGifSlurp
// gives the indexes, tables and extension blocks; the frames are then
// composed by the game's rules, written here a second time, pixel by pixel
// and without shortcuts, so the decoder's faster path is checked against it.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace giftest {

// A composed picture of the whole logical screen, width * height * 4 bytes, even where the image
// covers only part of it. The disposal comes from the frame's own control block and steers how
// this same frame is composed, not what happens after it.
struct RefFrame {
  std::vector<uint8_t> rgba;
  int delay = 0;
  int disposal = 0;
};

// ok turns true only after the last image is composed. On failure frames is empty, though width
// and height may already be set.
struct RefDecode {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<RefFrame> frames;
};

// A cursor over borrowed bytes. memRead keeps pos at or below size, so the subtraction there
// cannot wrap.
struct MemReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Input callback for giflib. At the end of the data it returns fewer bytes than asked: with size
// 10, pos 8 and n 5 it copies 2 and returns 2, which giflib takes as a read error.
inline int memRead(GifFileType* gif, GifByteType* buf, int n) {
  auto* r = static_cast<MemReader*>(gif->UserData);
  const size_t left = r->size - r->pos;
  const size_t k = static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
  std::memcpy(buf, r->data + r->pos, k);
  r->pos += k;
  return static_cast<int>(k);
}

// Just DGifSlurp on the bytes (what the benchmark measures as the peer).
// Returns the open file, or null; close with DGifCloseFile.
inline GifFileType* slurp(const uint8_t* data, size_t size, bool* slurped) {
  // giflib keeps only a pointer to this local, so all reading has to finish before the function
  // returns.
  MemReader r{data, size, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&r, memRead, &err);
  if (!gif) {
    *slurped = false;
    return nullptr;
  }
  *slurped = DGifSlurp(gif) == GIF_OK;
  // The reader dies with this call; the saved images stay usable until the file is closed.
  gif->UserData = nullptr;
  return gif;
}

// Slurps the file, then composes the images in order, each on its own full canvas. Background,
// transparent index and the previous image's rectangle carry over from one image to the next, so
// the order of the steps in the loop matters.
inline RefDecode referenceDecode(const uint8_t* data, size_t size) {
  RefDecode out;
  bool slurped = false;
  GifFileType* gif = slurp(data, size, &slurped);
  if (!gif) return out;
  // The file is open even when the slurp failed, so it still has to be closed.
  if (!slurped) {
    int err = 0;
    DGifCloseFile(gif, &err);
    return out;
  }
  const int W = gif->SWidth, H = gif->SHeight;
  out.width = W;
  out.height = H;
  struct C {
    uint8_t r, g, b, a;
  };
  auto tableOf = [](const ColorMapObject* m, C* t) {
    // Opaque black first, so an index past the end of a short table, or a null table, still gives
    // a defined colour.
    for (int i = 0; i < 256; ++i) t[i] = {0, 0, 0, 255};
    for (int i = 0; m && i < m->ColorCount && i < 256; ++i)
      t[i] = {m->Colors[i].Red, m->Colors[i].Green, m->Colors[i].Blue, 255};
  };
  C global[256];
  tableOf(gif->SColorMap, global);
  C background{0, 0, 0, 0};
  if (gif->SColorMap) background = global[gif->SBackGroundColor & 0xFF];
  // The background as it stood after the previous image, updated at the end of the loop.
  C lastBackground{0, 0, 0, 0};
  int transparentIndex = 0;  // the last one any control block named
  int prevX = 0, prevY = 0, prevW = 0, prevH = 0;
  // The cast comes first so that the product is not computed in int, which a 65535 x 65535 screen
  // would overflow.
  const size_t bytes = static_cast<size_t>(W) * H * 4;

  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    int disposal = 0, delay = 0;
    bool transparency = false;
    for (int e = 0; e < im.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = im.ExtensionBlocks[e];
      if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount >= 4) {
        // Bits 2 to 4 hold the disposal and bit 0 the transparency flag: 0x09 gives disposal 2
        // with transparency. The delay is low byte first.
        disposal = (b.Bytes[0] >> 2) & 7;
        transparency = (b.Bytes[0] & 1) != 0;
        delay = b.Bytes[1] | (b.Bytes[2] << 8);
        transparentIndex = b.Bytes[3];
      }
    }
    C table[256];
    if (im.ImageDesc.ColorMap) {
      tableOf(im.ImageDesc.ColorMap, table);
    } else {
      // An image with no table of its own and no global one fails the whole decode, earlier frames
      // included.
      if (!gif->SColorMap) {
        out.frames.clear();
        int err = 0;
        DGifCloseFile(gif, &err);
        return out;
      }
      // A copy, so that clearing the transparent entry below does not reach later images.
      std::memcpy(table, global, sizeof table);
      // The transparency flag plays no part here, and the change lasts for the rest of the file.
      // As the index starts at 0, background index 0 is cleared even before any control block is
      // seen.
      if ((gif->SBackGroundColor & 0xFF) == transparentIndex) background = {0, 0, 0, 0};
    }
    if (transparency) table[transparentIndex] = {0, 0, 0, 0};

    RefFrame f;
    f.delay = delay;
    f.disposal = disposal;
    f.rgba.assign(bytes, 0);
    const RefFrame* base = nullptr;
    if (disposal == 3) {
      // Finds the latest disposal-2 frame and builds on the one after it. With earlier disposals
      // 2, 1, 1 the base is frame 1; if the disposal-2 frame is the last one so far, the canvas
      // stays transparent.
      for (int k = static_cast<int>(out.frames.size()) - 1; k >= 0; --k)
        if (out.frames[static_cast<size_t>(k)].disposal == 2) {
          if (k + 1 < static_cast<int>(out.frames.size()))
            base = &out.frames[static_cast<size_t>(k) + 1];
          break;
        }
    } else if (disposal > 0 && !out.frames.empty()) {
      // Disposals 1, 2 and 4 to 7 start from the previous picture; 0 starts transparent.
      base = &out.frames.back();
    }
    if (base) f.rgba = base->rgba;
    auto put = [&](int x, int y, C c) {
      uint8_t* p = &f.rgba[(static_cast<size_t>(y) * W + x) * 4];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    };
    if (disposal == 2 && base) {
      // Fills the rectangle of the previous image, not of this one.
      const C fill = transparency ? C{0, 0, 0, 0} : lastBackground;
      for (int y = prevY; y < prevY + prevH; ++y)
        for (int x = prevX; x < prevX + prevW; ++x)
          if (x >= 0 && x < W && y >= 0 && y < H) put(x, y, fill);
    }
    const int ix = im.ImageDesc.Left, iy = im.ImageDesc.Top;
    const int iw = im.ImageDesc.Width, ih = im.ImageDesc.Height;
    for (int r = 0; r < ih; ++r)
      for (int c = 0; c < iw; ++c) {
        const int x = ix + c, y = iy + r;
        if (x >= W || y >= H) continue;
        const C col = table[im.RasterBits[static_cast<size_t>(r) * iw + c]];
        // Here a transparent pixel lets the base show through; under the other disposals it is
        // written and leaves a hole.
        if ((disposal == 1 || disposal == 2) && col.a == 0) continue;
        put(x, y, col);
      }
    out.frames.push_back(std::move(f));
    // Kept unclipped, since the fill above checks each pixel against the canvas.
    prevX = ix, prevY = iy, prevW = iw, prevH = ih;
    lastBackground = background;
  }
  out.ok = true;
  int err = 0;
  DGifCloseFile(gif, &err);
  return out;
}

}  // namespace giftest
