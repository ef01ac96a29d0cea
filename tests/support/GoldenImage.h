// Expected pictures for pixel tests. The screen is captured the way
// `rpgcore run --screenshot` captures it (engine::captureScreen: upright,
// opaque), so a picture a run saved is one a test can expect, and back.
//
//   engine::Image shot = testsupport::captureScreen(64, 64);
//   EXPECT_TRUE(testsupport::matchesGolden(shot, "tests/unit/widgets/golden/nested.png"));
//
// Expected pictures are PNG files in the source tree (paths from its top).
// A mismatch or a missing file writes what was drawn into the test's
// temporary folder as NAME.actual.png and says so, with the number of pixels
// that differ and the first of them. With RPGCORE_UPDATE_GOLDEN=1 in the
// environment the captured picture is written over the expected one instead
// (look at it before committing it).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/image/Image.h"
#include "engine/render/Capture.h"

namespace testsupport {

// The w x h screen now (the GL context must be current); empty on failure.
inline engine::Image captureScreen(int w, int h) {
  engine::Image shot;
  EXPECT_TRUE(engine::captureScreen(w, h, shot)) << "the screen could not be read";
  return shot;
}

// Red, green, blue, alpha of (x, y) of an upright picture, y counted from the
// bottom as the scene counts; {-1, -1, -1, -1} outside it.
inline std::array<int, 4> pixelAt(const engine::Image& img, int x, int yFromBottom) {
  int row = img.getHeight() - 1 - yFromBottom;
  if (x < 0 || row < 0 || x >= img.getWidth() || row >= img.getHeight()) return {-1, -1, -1, -1};
  const unsigned char* p = img.getData() + (size_t(row) * size_t(img.getWidth()) + size_t(x)) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Both pictures the same size, every channel within `tolerance`.
inline ::testing::AssertionResult samePicture(const engine::Image& got, const engine::Image& want,
                                              int tolerance = 2) {
  if (got.getWidth() != want.getWidth() || got.getHeight() != want.getHeight())
    return ::testing::AssertionFailure()
           << "size " << got.getWidth() << "x" << got.getHeight() << ", expected "
           << want.getWidth() << "x" << want.getHeight();
  size_t differing = 0;
  std::string first;
  for (int y = 0; y < got.getHeight(); ++y) {
    for (int x = 0; x < got.getWidth(); ++x) {
      auto g = pixelAt(got, x, y), w = pixelAt(want, x, y);
      bool same = true;
      for (int c = 0; c < 4; ++c) same = same && std::abs(g[c] - w[c]) <= tolerance;
      if (same) continue;
      if (differing++ == 0) {
        auto text = [](const std::array<int, 4>& v) {
          return std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) +
                 "," + std::to_string(v[3]);
        };
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + " from the bottom) is " +
                text(g) + ", expected " + text(w);
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ; the first, " << first;
}

// A PNG file decoded; empty when it is missing or unreadable.
inline engine::Image readPicture(const std::string& path) {
  engine::Image img;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!bytes.empty()) img.initWithImageData(bytes.data(), bytes.size());
  return img;
}

// `got` against the expected picture at `sourcePath` (from the top of the
// source tree); see the top of this file.
inline ::testing::AssertionResult matchesGolden(const engine::Image& got,
                                                const std::string& sourcePath, int tolerance = 2) {
  const std::string expected = std::string(RPGCORE_SOURCE_DIR) + "/" + sourcePath;
  const char* update = std::getenv("RPGCORE_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (!got.saveToPNG(expected))
      return ::testing::AssertionFailure() << "could not write " << expected;
    return ::testing::AssertionSuccess() << "written " << expected;
  }
  engine::Image want = readPicture(expected);
  ::testing::AssertionResult result = want.isEmpty() ? ::testing::AssertionFailure()
                                                           << "no expected picture " << expected
                                                     : samePicture(got, want, tolerance);
  if (!result) {
    std::string actual =
        ::testing::TempDir() + std::filesystem::path(sourcePath).stem().string() + ".actual.png";
    if (got.saveToPNG(actual)) result << "; what was drawn is in " << actual;
  }
  return result;
}

}  // namespace testsupport
