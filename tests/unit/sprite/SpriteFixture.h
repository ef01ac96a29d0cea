// What the sprite area's tests share: a temporary folder, sheets written
// into it (a property list and its PNG), and frame pumping while the
// texture loader works.
#pragma once

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/image/Image.h"

namespace spritetest {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rpgcore_sprite_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string write(const std::string& rel, const std::string& text) const {
    const std::string p = path_ + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  std::string file(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

using Rgba = std::array<uint8_t, 4>;

// Writes REL (a .plist, format 1) and its texture (REL with .png): frame i
// is named names[i], 4 x 4 pixels of colours[i] at x = 4 * i. Returns the
// sheet's full path.
inline std::string writeSheet(const TempDir& dir, const std::string& rel,
                              const std::vector<std::string>& names,
                              const std::vector<Rgba>& colours) {
  const std::string plist = dir.write(rel, "");
  const std::string png = plist.substr(0, plist.size() - 6) + ".png";
  const int w = 4 * static_cast<int>(names.size()), h = 4;
  std::vector<unsigned char> px(static_cast<size_t>(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba& c = colours[static_cast<size_t>(x / 4) % colours.size()];
      for (int k = 0; k < 4; ++k) px[static_cast<size_t>((y * w + x) * 4 + k)] = c[k];
    }
  engine::Image img;
  img.initWithRawData(px.data(), w, h);
  img.saveToPNG(png);
  std::string body = "<plist><dict><key>frames</key><dict>";
  for (size_t i = 0; i < names.size(); ++i)
    body += "<key>" + names[i] + "</key><dict><key>frame</key><string>{{" + std::to_string(4 * i) +
            ",0},{4,4}}</string></dict>";
  body +=
      "</dict><key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict>"
      "</plist>";
  dir.write(rel, body);
  return plist;
}

// Runs frames of the scheduler (the frame-loop queue included) until pred
// holds or a few seconds pass; the texture loads on the loader thread.
template <typename Pred>
bool pumpUntil(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) {
    engine::Director::getInstance()->getScheduler()->update(1.0f / 60);
    if (!pred()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

// A few frames, for checking that nothing more happens.
inline void runFrames() {
  for (int i = 0; i < 20; ++i) {
    engine::Director::getInstance()->getScheduler()->update(1.0f / 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace spritetest
