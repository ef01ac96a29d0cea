// Parsing of animation configuration XML with RapidXml.
#include "src/sprite/Sprite2DConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "src/sprite/SpriteXml.h"

namespace rpgcore {

namespace {

// Null means absent and "" means present but empty. The text belongs to the parsed document, so
// callers copy what they keep.
const char* attr(const rapidxml::xml_node<>* node, const char* name) {
  const rapidxml::xml_attribute<>* a = node->first_attribute(name);
  return a ? a->value() : nullptr;
}

void readFrame(const rapidxml::xml_node<>* node, tagSprite2DFrameConfig& f) {
  // Needs the "id" attribute, as a string cannot be built from null; readAnim passes only nodes
  // that have it.
  f.frameName = attr(node, "id");
  const char* offset = attr(node, "offset");
  if (offset && *offset) {
    float x = 0, y = 0;
    // One number is enough: "(3" gives 3,0. Text without the opening bracket, such as "3,4",
    // matches nothing and leaves the offset at 0,0.
    if (std::sscanf(offset, "(%f,%f)", &x, &y) >= 1) {
      f.offsetX = x;
      f.offsetY = y;
    }
  }
  const char* repeat = attr(node, "repeat");
  // Below 1 means 1; above what 16 bits hold saturates instead of wrapping
  // to a negative count.
  const long r = repeat ? xmlReadLong(repeat) : 1;
  // Clamped as a long before the cast: 0 becomes 1 and 40000 becomes 32767.
  f.repeat = static_cast<int16_t>(r < 1 ? 1 : (r > INT16_MAX ? INT16_MAX : r));
  const char* key = attr(node, "iskey");
  f.isKey = key && xmlReadLong(key) != 0;
  const char* tag = attr(node, "tag");
  if (tag) f.tag = tag;
}

void readAnim(const rapidxml::xml_node<>* node, tagSprite2DAnimation& a) {
  const char* fps = attr(node, "fps");
  // An empty fps counts as absent and gives 8, but a written 0 or negative number is kept.
  a.fps = fps && *fps ? xmlReadInt32(fps) : 8;
  const char* fx = attr(node, "flipX");
  a.flipX = fx && xmlReadLong(fx) != 0;
  const char* fy = attr(node, "flipY");
  a.flipY = fy && xmlReadLong(fy) != 0;
  const char* rot = attr(node, "rotation");
  a.rotation = rot ? static_cast<float>(std::strtod(rot, nullptr)) : 0.f;
  for (auto* child = node->first_node(); child; child = child->next_sibling()) {
    // The element's name does not matter, only its id; text and comments between frames are
    // skipped.
    if (child->type() != rapidxml::node_element || !child->first_attribute("id")) continue;
    auto f = std::make_unique<tagSprite2DFrameConfig>();
    readFrame(child, *f);
    a.frames.push_back(std::move(f));
  }
}

}  // namespace

Sprite2DParseStatus parseSprite2DConfig(const char* data, size_t size,
                                        Sprite2DConfigDocument& out) {
  // Clears what an earlier parse left, so every failure return leaves config null.
  out = Sprite2DConfigDocument{};
  // Lives only for this call. The configuration holds its own string copies and outlives it.
  SpriteXml doc;
  if (!doc.parse(data, size)) return Sprite2DParseStatus::NotXml;
  const rapidxml::xml_node<>* root = doc.root("Animations");
  if (!root) return Sprite2DParseStatus::NoAnimations;

  if (const rapidxml::xml_node<>* plist = root->first_node("Plist")) {
    out.hasPlist = true;
    if (const char* p = attr(plist, "path")) out.plistPath = p;
  }
  auto config = std::make_unique<tagSprite2DConfig>();
  for (auto* anim = root->first_node("Anim"); anim; anim = anim->next_sibling("Anim")) {
    const char* name = attr(anim, "name");
    // An animation without a name could not be looked up, so it is dropped.
    if (!name || config->animations.count(name)) continue;  // the first of a name stays
    auto a = std::make_unique<tagSprite2DAnimation>();
    readAnim(anim, *a);
    config->animations.emplace(name, std::move(a));
  }
  out.config = std::move(config);
  return Sprite2DParseStatus::Ok;
}

std::string replaceExtensionWithPlist(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // The npos test matters for a bare "hero.xml": npos is the largest size_t, so dot > slash alone
  // would fail and give "hero.xml.plist".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return path.substr(0, dot) + ".plist";
  return path + ".plist";
}

}  // namespace rpgcore
