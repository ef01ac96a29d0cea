// `rpgcore anim`: what the game makes of an animation configuration, for
// artists checking one before it ships: `preview` plays one animation
// headless, exactly as a Sprite2D plays it (frame order, repeats, the
// per-frame displacement, flips, rotation, optionally a palette), and writes
// every slot it shows as a PNG picture with its time.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/clip/RenderTexture.h"
#include "engine/files/FileUtils.h"
#include "engine/image/Image.h"
#include "engine/textures/CacheHooks.h"
#include "engine/textures/SpriteFrameCache.h"
#include "engine/textures/TextureCache.h"
#include "host/desktop/DesktopGLView.h"
#include "src/sprite/PaletteManager.h"
#include "src/sprite/Sprite2D.h"
#include "src/sprite/Sprite2DCache.h"

namespace {

// Plays one animation on a headless sprite and saves what each slot shows as a PNG, plus a text
// list of times. runAnim turns the arguments into an Options, and preview does the work: it sets
// up the engine, loads configuration and palette, measures the slots with slotBounds, then draws,
// reads back and writes one slot per scheduler step. The canvas can be sized only after measuring,
// and the sprite is moved only then, since its position is part of the measured transform. Errors
// found before the GL view exists return at once; later ones set why and pass through one shared
// cleanup.
constexpr const char* kName = "anim";

const char kUsage[] =
    "usage: rpgcore anim preview CONFIG NAME OUT_DIR [--palette FILE] [--sprite NAME]\n"
    "                            [--colors ID1,ID2,ID3] [--speed S] [--root DIR]\n"
    "\n"
    "preview  plays the animation NAME of the configuration CONFIG once, headless,\n"
    "         as the game's Sprite2D plays it, and writes every slot it shows to\n"
    "         OUT_DIR/slot_NNN.png (NNN from 000; a frame repeated three times\n"
    "         fills three slots) with OUT_DIR/frames.txt listing each slot's\n"
    "         picture, start time and duration in seconds, frame name and, for\n"
    "         key frames, the tag the key-frame callback receives. Pictures keep\n"
    "         their transparency and are just big enough for every slot.\n"
    "\n"
    "  --palette FILE   recolours with the palette file FILE\n"
    "  --sprite NAME    the palette's sprite entry (its mask); the only one when\n"
    "                   the file has one\n"
    "  --colors A,B,C   region ids for regions 1, 2, 3 (default 1,1,1)\n"
    "  --speed S        playback speed (default 1)\n"
    "  --root DIR       where the configuration's sheet paths are found (default:\n"
    "                   the folder of CONFIG)\n"
    "\n"
    "OUT_DIR is created when missing. An animation that is not there, a\n"
    "configuration or palette that does not load, fails with the reason.\n";

// Slots written at most: far beyond any animation a game ships.
constexpr int kMaxSlots = 10000;

// Arguments of one preview run. An empty palette means no recolouring, an empty sprite lets
// preview pick a lone entry, and an empty root stands for the configuration's own folder.
struct Options {
  std::string config, name, outDir, palette, sprite, root;
  int colors[3] = {1, 1, 1};
  float speed = 1;
};

// Splits on commas and converts each part, refusing a fourth id before it could be written past
// out[2]. "2,5" gives 2, 5, 0: ids left out become 0, not the 1 that Options starts with. After a
// refusal out may already hold some new ids, so the caller must give up.
bool parseColors(const std::string& text, int out[3]) {
  int n = 0;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    if (n == 3 || part.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(part.c_str(), &end, 10);
    // *end catches trailing text such as "12x". A number too big for long comes back as the
    // largest or smallest long, which the range test refuses.
    if (*end || v < -1000000 || v > 1000000) return false;
    out[n++] = static_cast<int>(v);
  }
  while (n < 3) out[n++] = 0;
  return true;
}

// The bounding box of every slot's quad in the sprite's parent space.
bool slotBounds(rpgcore::Sprite2D* s, int slots, float box[4]) {
  // Still false at the end when no slot had a texture; box is then unset and must not be read. The
  // walk changes the sprite's frame index, so preview chooses the animation again before playing
  // it.
  bool any = false;
  for (int i = 0; i < slots; ++i) {
    s->setFrameIndex(i);
    if (!s->getTexture()) continue;
    const engine::V3F_C4B_T2F_Quad& q = s->getQuad();
    const engine::Mat4& m = s->getNodeToParentTransform();
    for (const engine::Vec3& v : {q.bl.vertices, q.br.vertices, q.tl.vertices, q.tr.vertices}) {
      const engine::Vec3 p = m.transformPoint(v);
      // The first corner seeds both ends, so a box lying wholly away from the origin is not
      // stretched to reach it.
      if (!any) {
        box[0] = box[2] = p.x;
        box[1] = box[3] = p.y;
        any = true;
      }
      box[0] = std::min(box[0], p.x), box[1] = std::min(box[1], p.y);
      box[2] = std::max(box[2], p.x), box[3] = std::max(box[3], p.y);
    }
  }
  return any;
}

bool writePng(const std::string& path, std::vector<unsigned char>& rgba, int w, int h) {
  engine::Image image;
  if (!image.initWithRawData(rgba.data(), w, h)) return false;
  return cli::saveKeepingMode(path, [&] { return image.saveToPNG(path); });
}

std::string fmtSeconds(double s) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", s);
  return b;
}

int preview(const Options& o) {
  std::error_code ec;
  // Made absolute so that a bare "walk.cfg" still has a parent folder; otherwise parent_path()
  // would be empty and fail the folder test below.
  const std::filesystem::path configPath = std::filesystem::absolute(o.config, ec);
  if (!std::filesystem::is_regular_file(configPath, ec))
    return cli::usageError(kName, "no configuration file " + o.config);
  std::string root = o.root.empty() ? configPath.parent_path().string() : o.root;
  if (!std::filesystem::is_directory(root, ec)) return cli::usageError(kName, "no folder " + root);
  root = std::filesystem::absolute(root, ec).lexically_normal().string();
  if (root.back() != '/') root += '/';

  host::DesktopGLView* view = host::DesktopGLView::createHeadless(16, 16);
  if (!view) return cli::failure(kName, "no GL ES 2.0 context (EGL surfaceless)");
  engine::Director* director = engine::Director::getInstance();
  director->setOpenGLView(view);
  engine::installCacheHooks(director);
  engine::FileUtils::getInstance()->setDefaultResourceRootPath(root);

  int rc = 0;
  std::string why;
  rpgcore::Sprite2D* s = rpgcore::Sprite2D::create();
  // Held until the release() in the cleanup, which runs however the block below ends.
  s->retain();
  engine::RenderTexture* canvas = nullptr;
  struct Slot {
    int index;
    double start;
    std::string frame, tag;
  };
  std::vector<Slot> shown;
  // Runs once; break is the jump to the cleanup. Each break has to leave a reason in why, as an
  // empty why is reported as success.
  do {
    if (!s->initWithAnimConfig(configPath.string())) {
      // The sheet paths inside a configuration are the game's, below its root.
      why = "configuration " + o.config + " does not load (see the log above; its sheet paths " +
            "are read below " + root + (o.root.empty() ? ", --root DIR names another)" : ")");
      break;
    }
    if (!s->setCurAnimation(o.name)) {
      why = "no animation '" + o.name + "' in " + o.config;
      break;
    }
    if (!o.palette.empty()) {
      auto* palettes = rpgcore::PaletteManager::getInstance();
      // This one absolute string names the palette in all three calls: adding it, looking it up
      // and colouring with it.
      const std::string pal = std::filesystem::absolute(o.palette, ec).string();
      if (!palettes->addWithConfig(pal)) {
        why = "palette " + o.palette + " does not load";
        break;
      }
      std::string sprite = o.sprite;
      const rpgcore::PaletteConfig* config = palettes->getColorVector(pal);
      // A lone entry needs no --sprite. With none or several the name stays empty, and the run
      // stops with the count.
      if (sprite.empty() && config->sprites.size() == 1) sprite = config->sprites.begin()->first;
      if (sprite.empty()) {
        why = "the palette has " + std::to_string(config->sprites.size()) +
              " sprite entries: name one with --sprite";
        break;
      }
      if (!s->setPaletteColor(o.colors[0], o.colors[1], o.colors[2], sprite, pal)) {
        why = "no sprite entry '" + sprite + "' in " + o.palette;
        break;
      }
    }
    const int slots = s->getCurAnimFrameAmount();
    if (slots == 0) {
      why = "animation '" + o.name + "' has no frames the sheet holds";
      break;
    }
    if (slots > kMaxSlots) {
      why = "animation '" + o.name + "' has " + std::to_string(slots) + " slots, more than " +
            std::to_string(kMaxSlots);
      break;
    }
    float box[4];
    if (!slotBounds(s, slots, box)) {
      why = "animation '" + o.name + "' shows no picture";
      break;
    }
    // The box grows outward to whole pixels. From x -10.5 to 20.2 the floor is -11, so w is
    // ceil(31.2) = 32; setPosition below then moves the sprite by 11, putting its edges at 0.5 and
    // 31.2, inside the canvas. The max with 1 keeps a quad of no size from asking for an empty
    // canvas.
    const int w = std::max(1, static_cast<int>(std::ceil(box[2] - std::floor(box[0]))));
    const int h = std::max(1, static_cast<int>(std::ceil(box[3] - std::floor(box[1]))));
    canvas = engine::RenderTexture::create(static_cast<float>(w), static_cast<float>(h));
    if (!canvas) {
      why = "pictures of " + std::to_string(w) + " x " + std::to_string(h) + " are too large";
      break;
    }
    canvas->retain();
    s->setPosition(engine::Vec2(-std::floor(box[0]), -std::floor(box[1])));

    std::filesystem::create_directories(o.outDir, ec);
    if (!std::filesystem::is_directory(o.outDir, ec)) {
      why = "cannot create directory " + o.outDir;
      break;
    }
    bool done = false;
    std::string keyTag;
    bool key = false;
    // Only notes the key; the loop below writes it into the slot it records next.
    s->setKeyFrameCallback([&](const std::string& tag) {
      key = true;
      keyTag = tag;
    });
    s->setCurAnimation(o.name);
    s->startAnimation(
        -1, -1, 1, 0, [&done] { return done = true; }, false, false, o.speed);
    const float interval = s->getFrameInterval();
    // Written as a negation so that NaN is refused as well, which interval <= 0 would let through.
    if (!(interval > 0)) {
      why = "the animation does not play at this speed (fps x speed is not above 0)";
      break;
    }
    cli::Progress progress("slots", static_cast<uint64_t>(slots));
    std::vector<unsigned char> rgba;
    // Each pass draws the slot showing now, records it and only then moves time on by one
    // interval. The slots limit ends the loop even if the end callback has not set done.
    for (int step = 0; !done && step < slots; ++step) {
      canvas->beginWithClear(0, 0, 0, 0);
      s->visit(director->getRenderer(), engine::Mat4(), engine::Node::FLAGS_TRANSFORM_DIRTY);
      canvas->end();
      if (!canvas->readPixels(rgba)) {
        why = "cannot read the picture back";
        break;
      }
      char file[32];
      std::snprintf(file, sizeof file, "slot_%03d.png", step);
      const std::string out = (std::filesystem::path(o.outDir) / file).string();
      if (!writePng(out, rgba, w, h)) {
        why = "cannot write " + out;
        break;
      }
      const rpgcore::Sprite2DFrame* f = s->getSprite2DFrame(s->getCurFrameIndex());
      // Start times are multiplied, not summed, so rounding does not pile up: at 0.125 s, slot 3
      // starts at 0.375. A key without a tag is listed as "key", one tagged "hit" as "key:hit".
      shown.push_back({step, step * static_cast<double>(interval), f ? f->name : "",
                       key ? (keyTag.empty() ? "key" : "key:" + keyTag) : ""});
      // Cleared before the scheduler runs, because a key raised by that update belongs to the next
      // slot.
      key = false;
      progress.update(static_cast<uint64_t>(step) + 1);
      director->getScheduler()->update(interval);
    }
    progress.finish();
    // A break inside the loop leaves only the loop, so a reason set there is passed on here,
    // before the list is written.
    if (!why.empty()) break;

    const std::string list = (std::filesystem::path(o.outDir) / "frames.txt").string();
    std::ostringstream text;
    text << "# " << o.name << " of " << o.config << ": " << shown.size() << " slots at "
         << fmtSeconds(interval) << " s each\n";
    text << "# picture start_s duration_s frame key\n";
    for (const Slot& slot : shown) {
      char file[32];
      std::snprintf(file, sizeof file, "slot_%03d.png", slot.index);
      text << file << ' ' << fmtSeconds(slot.start) << ' ' << fmtSeconds(interval) << ' '
           << (slot.frame.empty() ? "-" : slot.frame);
      if (!slot.tag.empty()) text << ' ' << slot.tag;
      text << '\n';
    }
    const std::string body = text.str();
    if (!cli::saveKeepingMode(list, [&] {
          const std::string tmp = list + ".tmp";
          std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
          f << body;
          // Closed before the test, because a full disk may show only when the buffer is flushed.
          // The rename then swaps in a complete list, and a failed write leaves the old one as it
          // was.
          f.close();
          if (!f) return false;
          std::error_code e;
          std::filesystem::rename(tmp, list, e);
          return !e;
        })) {
      why = "cannot write " + list;
      break;
    }
    std::printf("%zu slots of '%s' written to %s (%.3f s each)\n", shown.size(), o.name.c_str(),
                o.outDir.c_str(), static_cast<double>(interval));
  } while (false);

  // Objects that draw through the GL context go before view, whose creation supplied it. canvas is
  // still null when the run stopped before it was made.
  if (canvas) canvas->release();
  s->stopAnimation();
  s->release();
  rpgcore::PaletteManager::destroyInstance();
  rpgcore::Sprite2DCache::purgeSprite2DCache();
  engine::Director::destroyInstance();
  engine::SpriteFrameCache::destroyInstance();
  engine::TextureCache::destroyInstance();
  view->release();
  if (!why.empty()) rc = cli::failure(kName, why);
  return rc;
}

int runAnim(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing action (preview)");
  const std::string action = argv[1];
  if (action != "preview")
    return cli::usageError(kName, "unknown action '" + action + "' (preview)");
  Options o;
  std::vector<std::string> positional;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i onto the value, so the loop does not read it again as an argument. False means the
    // line ended right after the option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--palette") {
      if (!value(o.palette)) return cli::usageError(kName, "--palette needs a file");
    } else if (a == "--sprite") {
      if (!value(o.sprite)) return cli::usageError(kName, "--sprite needs a name");
    } else if (a == "--root") {
      if (!value(o.root)) return cli::usageError(kName, "--root needs a folder");
    } else if (a == "--colors") {
      if (!value(v) || !parseColors(v, o.colors))
        return cli::usageError(kName, "--colors needs one to three integer ids, as 2,1,3");
    } else if (a == "--speed") {
      char* end = nullptr;
      if (!value(v)) return cli::usageError(kName, "--speed needs a number");
      o.speed = std::strtof(v.c_str(), &end);
      // Empty text is covered too: strtof gives 0 for it with *end at the terminator, and 0 is not
      // above 0. The negated comparison also refuses NaN.
      if (*end || !(o.speed > 0) || !std::isfinite(o.speed))
        return cli::usageError(kName, "--speed needs a number above 0");
    } else if (!a.empty() && a[0] == '-') {
      return cli::usageError(kName, "unknown option " + a + " (see rpgcore anim --help)");
    } else {
      positional.push_back(a);
    }
  }
  // Options may stand between the positional arguments, so these are counted only once the whole
  // line is read.
  if (positional.size() != 3)
    return cli::usageError(kName, "usage: rpgcore anim preview CONFIG NAME OUT_DIR [options]");
  o.config = positional[0];
  o.name = positional[1];
  o.outDir = positional[2];
  if (!o.sprite.empty() && o.palette.empty())
    return cli::usageError(kName, "--sprite needs --palette");
  return preview(o);
}

const cli::Register kRegister({kName, "animation configuration preview", kUsage, runAnim});

}  // namespace
