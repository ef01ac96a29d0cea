// Picture decoding: every PNG colour type and JPEG decode to RGBA8; broken
// input of every kind fails with a log line and an empty image.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/image/Image.h"

namespace fs = std::filesystem;
using engine::Image;

namespace {

// The process id in the folder name keeps test runs going on at the same time apart. Only the
// folder is created, so a test can still check that the file itself does not exist.
fs::path scratch(const std::string& name) {
  fs::path dir = fs::temp_directory_path() / ("rpgcore_image_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir / name;
}

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<unsigned char> readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A w x h picture whose pixel (x, y) is (x*16, y*16, 200, alpha).
std::vector<unsigned char> pattern(int w, int h, unsigned char alpha) {
  std::vector<unsigned char> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &px[(size_t(y) * w + x) * 4];
      // The cast keeps the low eight bits, so the ramp starts again every 16 pixels: x 15 gives
      // 240 and x 16 gives 0. The 8 x 4 and 13 x 7 pictures stay below that.
      p[0] = static_cast<unsigned char>(x * 16);
      p[1] = static_cast<unsigned char>(y * 16);
      p[2] = 200;
      p[3] = alpha;
    }
  return px;
}

// PNG bytes in the given libpng simplified format from RGBA pixels.
std::vector<unsigned char> encodePng(const std::vector<unsigned char>& rgba, int w, int h,
                                     png_uint_32 format) {
  png_image src{};
  src.version = PNG_IMAGE_VERSION;
  src.width = w;
  src.height = h;
  src.format = PNG_FORMAT_RGBA;
  // Convert through libpng itself: read our RGBA as a PNG, then write in `format`.
  png_alloc_size_t size = 0;
  // With no buffer, libpng only works out the size needed. The second call then writes into a
  // buffer of that size and leaves the number of bytes written in size.
  EXPECT_TRUE(png_image_write_to_memory(&src, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::vector<unsigned char> rgbaPng(size);
  EXPECT_TRUE(png_image_write_to_memory(&src, rgbaPng.data(), &size, 0, rgba.data(), 0, nullptr));
  if (format == PNG_FORMAT_RGBA) return rgbaPng;
  png_image rd{};
  rd.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&rd, rgbaPng.data(), rgbaPng.size()));
  // Beginning the read fills in the format found in the file. Replacing it before finishing the
  // read is what makes libpng convert, and PNG_IMAGE_SIZE depends on it, so the buffer must be
  // sized afterwards.
  rd.format = format;
  std::vector<unsigned char> conv(PNG_IMAGE_SIZE(rd));
  EXPECT_TRUE(png_image_finish_read(&rd, nullptr, conv.data(), 0, nullptr));
  png_image wr{};
  wr.version = PNG_IMAGE_VERSION;
  wr.width = w;
  wr.height = h;
  wr.format = format;
  size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&wr, nullptr, &size, 0, conv.data(), 0, nullptr));
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&wr, out.data(), &size, 0, conv.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// alpha says whether the format carries transparency, and grey whether the three colours collapse
// into one value. Together they select what the decoded pixel is compared with.
struct PngCase {
  const char* name;
  png_uint_32 format;
  bool alpha;
  bool grey;
};

class PngColourTypes : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngColourTypes, DecodeToRgba8) {
  const auto& c = GetParam();
  // Formats without alpha get opaque pixels, so dropping the channel in encodePng cannot blend the
  // colours with a background.
  auto src = pattern(8, 4, c.alpha ? 100 : 255);
  auto bytes = encodePng(src, 8, 4, c.format);
  Image img;
  ASSERT_TRUE(img.initWithImageData(bytes.data(), bytes.size()));
  EXPECT_EQ(img.getFileType(), Image::Format::PNG);
  ASSERT_EQ(img.getWidth(), 8);
  ASSERT_EQ(img.getHeight(), 4);
  ASSERT_EQ(img.getDataLen(), 8u * 4u * 4u);
  EXPECT_EQ(img.hasAlpha(), c.alpha);
  // The offset is (2 * 8 + 5) * 4 = 84 bytes. The pattern gives this pixel red 5 * 16 = 80 and
  // green 2 * 16 = 32.
  const unsigned char* p = img.getData() + (size_t(2) * 8 + 5) * 4;  // x 5, y 2
  EXPECT_EQ(p[3], c.alpha ? 100 : 255);
  if (!c.grey) {
    EXPECT_EQ(p[0], 80);
    EXPECT_EQ(p[1], 32);
    EXPECT_EQ(p[2], 200);
  } else {
    // The grey value depends on how libpng weighs the colours, so the test asks only that all
    // three channels are equal.
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
  }
}

INSTANTIATE_TEST_SUITE_P(Png, PngColourTypes,
                         ::testing::Values(PngCase{"Rgba", PNG_FORMAT_RGBA, true, false},
                                           PngCase{"Rgb", PNG_FORMAT_RGB, false, false},
                                           PngCase{"Grey", PNG_FORMAT_GRAY, false, true},
                                           PngCase{"GreyAlpha", PNG_FORMAT_GA, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Image, PngRoundTripThroughFileIsExact) {
  // Alpha 77 makes the exact comparison sensitive to premultiplying on the way: 200 * 77 / 255 is
  // stored as 60, which comes back as about 199.
  auto src = pattern(13, 7, 77);
  Image a;
  ASSERT_TRUE(a.initWithRawData(src.data(), 13, 7));
  auto path = scratch("round.png");
  ASSERT_TRUE(a.saveToPNG(path.string()));
  Image b;
  ASSERT_TRUE(b.initWithFile(path.string()));
  ASSERT_EQ(b.getWidth(), 13);
  ASSERT_EQ(b.getHeight(), 7);
  EXPECT_EQ(std::vector<unsigned char>(b.getData(), b.getData() + b.getDataLen()), src);
  // No temporary file is left beside the picture.
  int files = 0;
  for (auto& e : fs::directory_iterator(path.parent_path()))
    if (e.path().filename().string().rfind("round.png", 0) == 0) ++files;
  EXPECT_EQ(files, 1);
}

TEST(Image, PremultipliedPixelsAreSavedStraight) {
  // Premultiplying gives 200 * 128 / 255 = 100. A second multiplication would give 50, which the
  // repeated call below rules out.
  std::vector<unsigned char> px = {200, 100, 50, 128};
  Image a;
  ASSERT_TRUE(a.initWithRawData(px.data(), 1, 1));
  a.premultiplyAlpha();
  EXPECT_EQ(a.getData()[0], 100);
  a.premultiplyAlpha();  // only once
  EXPECT_EQ(a.getData()[0], 100);
  auto path = scratch("premul.png");
  ASSERT_TRUE(a.saveToPNG(path.string()));
  Image b;
  ASSERT_TRUE(b.initWithFile(path.string()));
  // Dividing the rounded 100 by the alpha again gives 100 * 255 / 128 = 199.2, not 200, hence the
  // tolerance. Alpha itself is not scaled and must match exactly.
  EXPECT_NEAR(b.getData()[0], 200, 2);
  EXPECT_NEAR(b.getData()[1], 100, 2);
  EXPECT_EQ(b.getData()[3], 128);
}

TEST(Image, JpegRoundTripIsClose) {
  // One flat colour keeps the JPEG loss small, so a tolerance of 6 is enough. A picture with edges
  // could differ by far more.
  std::vector<unsigned char> px(32 * 16 * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    px[i] = 220, px[i + 1] = 40, px[i + 2] = 90, px[i + 3] = 255;
  Image a;
  ASSERT_TRUE(a.initWithRawData(px.data(), 32, 16));
  auto path = scratch("pic.jpg");
  ASSERT_TRUE(a.saveToFile(path.string()));
  auto bytes = readAll(path);
  EXPECT_EQ(Image::detectFormat(bytes.data(), bytes.size()), Image::Format::JPEG);
  Image b;
  ASSERT_TRUE(b.initWithFile(path.string()));
  EXPECT_EQ(b.getFileType(), Image::Format::JPEG);
  ASSERT_EQ(b.getWidth(), 32);
  ASSERT_EQ(b.getHeight(), 16);
  EXPECT_FALSE(b.hasAlpha());
  const unsigned char* p = b.getData() + (size_t(8) * 32 + 16) * 4;
  EXPECT_NEAR(p[0], 220, 6);
  EXPECT_NEAR(p[1], 40, 6);
  EXPECT_NEAR(p[2], 90, 6);
  EXPECT_EQ(p[3], 255);
}

// CMYK JPEGs (print workflows) come out as RGB. Adobe's files store the
// channels inverted (255 = no ink), which libjpeg keeps with its Adobe marker.
TEST(Image, CmykJpegDecodesToRgb) {
  const int w = 16, h = 8;
  std::vector<unsigned char> cmyk(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      unsigned char* p = &cmyk[(size_t(y) * w + x) * 4];
      // Left half red (magenta + yellow ink), right half black (K ink).
      const bool left = x < w / 2;
      p[0] = 255, p[1] = left ? 0 : 255, p[2] = left ? 0 : 255, p[3] = left ? 255 : 0;
    }
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // With a null pointer and size 0, libjpeg allocates the output itself and hands it over, so the
  // test has to free it.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  // The defaults are derived from in_color_space, so that must be set first. The quality comes
  // after, because this call resets it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = &cmyk[size_t(c.next_scanline) * w * 4];
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Image img;
  // The result is held in ok so that the buffer is freed before ASSERT_TRUE can leave the test.
  bool ok = img.initWithImageData(mem, size);
  std::free(mem);
  ASSERT_TRUE(ok);
  // Both samples lie well away from the colour edge at x 8, where compression could mix the two
  // halves.
  const unsigned char* red = img.getData() + (size_t(4) * w + 2) * 4;
  const unsigned char* black = img.getData() + (size_t(4) * w + 13) * 4;
  EXPECT_NEAR(red[0], 255, 4);
  EXPECT_NEAR(red[1], 0, 4);
  EXPECT_NEAR(red[2], 0, 4);
  EXPECT_EQ(red[3], 255);
  EXPECT_NEAR(black[0], 0, 4);
  EXPECT_NEAR(black[1], 0, 4);
}

// Every broken input: false, an empty image, a log line, no crash (ASan
// watches the reads).
TEST(Image, BrokenInputFailsWithALogLine) {
  auto png = encodePng(pattern(16, 16, 255), 16, 16, PNG_FORMAT_RGBA);
  std::vector<unsigned char> jpg;
  {
    std::vector<unsigned char> px = pattern(64, 64, 255);
    Image a;
    ASSERT_TRUE(a.initWithRawData(px.data(), 64, 64));
    auto path = scratch("broken_src.jpg");
    ASSERT_TRUE(a.saveToJPEG(path.string()));
    jpg = readAll(path);
  }
  // Both helpers take the bytes by value, so each case damages its own copy and png and jpg stay
  // whole for the next one.
  auto flip = [](std::vector<unsigned char> v, size_t at) {
    v[at] ^= 0x5A;
    return v;
  };
  auto cut = [](std::vector<unsigned char> v, size_t n) {
    v.resize(n);
    return v;
  };
  // A PNG header that claims 100000 x 100000 pixels (with a correct CRC).
  auto huge = png;
  {
    // Width and height are big-endian numbers at bytes 16 and 20: 00 01 86 A0 is 65536 + 34464 =
    // 100000.
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;
    huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xA0;
    // A PNG chunk's CRC covers its type and data, here 4 + 13 = 17 bytes from byte 12. With a
    // matching CRC the decoder cannot reject the header for its checksum, so the size itself must
    // be refused.
    uLong crc = crc32(0, huge.data() + 12, 17);
    huge[29] = crc >> 24, huge[30] = crc >> 16, huge[31] = crc >> 8, huge[32] = crc;
  }
  // The cut positions pick the stage that fails: 20 bytes end after the width, before the height.
  // Flipping byte 20 changes the height without updating the CRC. Size - 20 falls in the last
  // image data, just ahead of its 4-byte CRC and the 12-byte end chunk.
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", std::vector<unsigned char>(100, 0x41)},
      {"png signature only", cut(png, 8)},
      {"png truncated in header", cut(png, 20)},
      {"png truncated in data", cut(png, png.size() / 2)},
      {"png data crc broken", flip(png, png.size() - 20)},
      {"png header crc broken", flip(png, 20)},
      {"png huge header", huge},
      {"jpeg marker only", cut(jpg, 3)},
      {"jpeg truncated in header", cut(jpg, 40)},
      {"jpeg truncated in data", cut(jpg, jpg.size() / 2)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one stderr capture can be open at a time, so each case closes its own before the next
    // begins.
    testing::internal::CaptureStderr();
    Image img;
    bool ok = img.initWithImageData(c.bytes.data(), c.bytes.size());
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(img.isEmpty());
    EXPECT_EQ(img.getWidth(), 0);
    EXPECT_NE(log.find("Image:"), std::string::npos) << log;
  }

  testing::internal::CaptureStderr();
  Image missing;
  EXPECT_FALSE(missing.initWithFile(scratch("no_such_file.png").string()));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no_such_file.png"), std::string::npos);
}

TEST(Image, RefusesBadRawDataAndEmptySaves) {
  std::vector<unsigned char> px(16);
  Image img;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(img.initWithRawData(px.data(), 0, 4));
  EXPECT_FALSE(img.initWithRawData(px.data(), -2, 2));
  EXPECT_FALSE(img.initWithRawData(nullptr, 2, 2));
  // All three refused calls left the image empty, so there is nothing to save, and no file may
  // appear.
  EXPECT_FALSE(img.saveToPNG(scratch("empty.png").string()));
  EXPECT_FALSE(fs::exists(scratch("empty.png")));
  // A folder that does not exist: the write fails and says so.
  ASSERT_TRUE(img.initWithRawData(px.data(), 2, 2));
  EXPECT_FALSE(img.saveToPNG(scratch("no/such/dir/x.png").string()));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("x.png"), std::string::npos);
}

}  // namespace
