// `rpgcore gif`: what the game makes of a GIF file, for artists checking an
// animation before it ships: the logical screen, frames, delays and loop
// count, and every composed frame as a PNG picture.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "engine/image/Image.h"
#include "src/pack/InputFile.h"
#include "src/sprite/GifDecoder.h"

namespace {

// Decodes a GIF and either prints its properties or saves each composed frame as a PNG. runGif
// picks the action and insists on its exact argument count; runInfo and runFrames both start with
// decode, which fills a GifDecoder they own and returns 0 or the exit code of a failure already
// reported. Frame pointers come from that decoder, so they are used only while it is in scope.
// runFrames creates the folder after decoding, so a refused file leaves nothing behind.
constexpr const char* kName = "gif";

const char kUsage[] =
    "usage: rpgcore gif info FILE.gif\n"
    "       rpgcore gif frames FILE.gif OUT_DIR\n"
    "\n"
    "info    prints the logical screen, the frame count, the loop count and each\n"
    "        frame's delay (hundredths of a second) and disposal method\n"
    "frames  writes every frame, composed onto the logical screen as the game\n"
    "        shows it, to OUT_DIR/frame_NNN_delay_D.png (NNN from 000, D the delay\n"
    "        in hundredths of a second); OUT_DIR is created when missing\n"
    "\n"
    "A file the game would reject (truncated, broken, no colour table) fails\n"
    "with the reason and writes nothing.\n";

// Far beyond any animation a game ships; the decoder's memory budget
// bounds what the frames may take.
constexpr uint64_t kMaxGifFile = 256ull << 20;

// Decodes path into d; prints the failure and returns its exit code, or 0.
int decode(const std::string& path, rpgcore::GifDecoder& d) {
  // bytes ends with this function, so nothing in d may point into it afterwards.
  std::string bytes, why;
  if (!::pack::readRegularFile(path, kMaxGifFile, bytes, &why))
    return cli::failure(kName, "cannot read " + path + ": " + why);
  if (!d.initWithData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), path))
    return cli::failure(kName, path + ": " + d.error());
  return 0;
}

int runInfo(const std::string& path) {
  rpgcore::GifDecoder d;
  if (int rc = decode(path, d)) return rc;
  std::printf("file: %s\n", path.c_str());
  std::printf("logical screen: %d x %d\n", d.getWidth(), d.getHeight());
  std::printf("frames: %d\n", d.TotalFrames());
  // Asked first, because a count of 0 stands for endless looping, not for a missing block.
  if (!d.hasLoopExtension())
    std::printf("loop count: none (no NETSCAPE2.0 block)\n");
  else if (d.getLoopCount() == 0)
    std::printf("loop count: 0 (forever)\n");
  else
    std::printf("loop count: %d\n", d.getLoopCount());
  long total = 0;
  for (int i = 0; i < d.TotalFrames(); ++i) {
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    std::printf("frame %d: delay %d, disposal %d\n", i, f->getDelay(), f->getDisposalMethod());
    // Delays of 10, 10 and 20 add up to 40, which is 0.4 s for one pass.
    total += f->getDelay();
  }
  std::printf("total delay: %ld (hundredths of a second)\n", total);
  return 0;
}

int runFrames(const std::string& path, const std::string& outDir) {
  rpgcore::GifDecoder d;
  if (int rc = decode(path, d)) return rc;
  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  // Tests the folder rather than ec: what counts is that one is there now, whether made here or
  // earlier.
  if (!std::filesystem::is_directory(outDir, ec))
    return cli::failure(kName, "cannot create directory " + outDir);
  cli::Progress progress("frames", static_cast<uint64_t>(d.TotalFrames()));
  for (int i = 0; i < d.TotalFrames(); ++i) {
    const rpgcore::GifFrame* f = d.getFrameByIndex(i);
    engine::Image image;
    if (!image.initWithRawData(f->getData(), f->getWidth(), f->getHeight()))
      return cli::failure(kName, "frame " + std::to_string(i) + " is too large to write");
    char name[64];
    // Frame 7 with delay 10 becomes frame_007_delay_10.png. As the delay is part of the name, a
    // picture from an earlier run with another delay is not replaced but stays beside the new one.
    std::snprintf(name, sizeof name, "frame_%03d_delay_%d.png", i, f->getDelay());
    const std::string out = (std::filesystem::path(outDir) / name).string();
    // A failure here ends the run, and the pictures already written stay.
    if (!cli::saveKeepingMode(out, [&] { return image.saveToPNG(out); }))
      return cli::failure(kName, "cannot write " + out);
    progress.update(static_cast<uint64_t>(i) + 1);
  }
  // Ends the progress line first, so that on a terminal the summary starts on a line of its own.
  progress.finish();
  std::printf("%d frames written to %s\n", d.TotalFrames(), outDir.c_str());
  return 0;
}

int runGif(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (info or frames)");
  const std::string action = argv[1];
  if (action == "info") {
    if (argc != 3) return cli::usageError(kName, "usage: rpgcore gif info FILE.gif");
    return runInfo(argv[2]);
  }
  if (action == "frames") {
    if (argc != 4) return cli::usageError(kName, "usage: rpgcore gif frames FILE.gif OUT_DIR");
    return runFrames(argv[2], argv[3]);
  }
  return cli::usageError(kName, "unknown action '" + action + "' (info or frames)");
}

const cli::Register kRegister({kName, "GIF information and frames", kUsage, runGif});

}  // namespace
