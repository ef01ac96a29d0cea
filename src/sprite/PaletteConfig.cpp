// Palette file parsing with RapidXml, and the colour-matrix rule.
#include "src/sprite/PaletteConfig.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "src/sprite/SpriteXml.h"

namespace rpgcore {

namespace {

// Reads palette XML into per-region tables of 3 x 3 colour matrices and a sprite-to-texture map.
// parsePaletteConfig finds the sections under the palette root and passes them to readRegion and
// readSprites, which skip incomplete entries instead of failing. regionMatrix looks a matrix up,
// falling back to identity, and paletteColorMatrices rearranges three such matrices into one 4 x 4
// matrix per colour channel.
const char* attr(const rapidxml::xml_node<>* node, const char* name) {
  const rapidxml::xml_attribute<>* a = node->first_attribute(name);
  return a ? a->value() : nullptr;
}

bool readMatrix(const char* value, PaletteMatrix& m) {
  if (!value || !*value) return false;
  float v[9];
  // sscanf returns how many numbers it converted: "1,0,0" gives 3 and is refused, while text after
  // the ninth number is ignored.
  if (std::sscanf(value, "%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8]) != 9)
    return false;
  // A NaN or infinite weight would draw undefined colours on every GPU.
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(v[i])) return false;
    m[static_cast<size_t>(i)] = v[i];
  }
  return true;
}

void readRegion(const rapidxml::xml_node<>* region, std::map<int, PaletteMatrix>& table) {
  for (auto* e = region->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    const char* id = attr(e, "id");
    PaletteMatrix m;
    // A refused value may leave m partly written, so the entry is dropped before m is used.
    if (!id || !readMatrix(attr(e, "value"), m)) continue;
    // A repeated id overwrites the earlier matrix.
    table[xmlReadInt32(id)] = m;
  }
}

void readSprites(const rapidxml::xml_node<>* sprites,
                 std::unordered_map<std::string, std::string>& table) {
  for (auto* e = sprites->first_node(); e; e = e->next_sibling()) {
    if (e->type() != rapidxml::node_element) continue;
    const char* name = attr(e, "name");
    const char* texture = attr(e, "texture");
    if (!name || !texture) continue;
    table[name] = texture;
  }
}

}  // namespace

const PaletteMatrix& PaletteConfig::regionMatrix(int region, int id) const {
  // Regions count from 1 and the array from 0, so region 3 reads regions[2].
  if (region < 1 || region > 3) return kPaletteIdentity;
  const auto& table = regions[region - 1];
  auto it = table.find(id);
  return it == table.end() ? kPaletteIdentity : it->second;
}

PaletteParseStatus parsePaletteConfig(const char* data, size_t size, PaletteConfig& out) {
  // Cleared first, so a failed parse leaves an empty config rather than the previous content.
  out = PaletteConfig{};
  SpriteXml doc;
  if (!doc.parse(data, size)) return PaletteParseStatus::NotXml;
  const rapidxml::xml_node<>* root = doc.root("palette");
  if (!root) return PaletteParseStatus::NoPalette;

  static const char* const kRegionNames[3] = {"region1", "region2", "region3"};
  for (int r = 0; r < 3; ++r)
    if (const rapidxml::xml_node<>* region = root->first_node(kRegionNames[r]))
      readRegion(region, out.regions[r]);
  if (const rapidxml::xml_node<>* sprites = root->first_node("sprites"))
    readSprites(sprites, out.sprites);
  return PaletteParseStatus::Ok;
}

void paletteColorMatrices(const PaletteMatrix& a, const PaletteMatrix& b, const PaletteMatrix& c,
                          engine::Mat4 out[3]) {
  const PaletteMatrix* regions[3] = {&a, &b, &c};
  for (int channel = 0; channel < 3; ++channel) {
    engine::Mat4& m = out[channel];
    m = engine::Mat4();  // column 3 = (0, 0, 0, 1)
    for (int col = 0; col < 3; ++col) {
      const PaletteMatrix& region = *regions[col];
      // Column col of a channel's matrix is row channel of region col's matrix: for channel 1, col
      // 2, k 0, out[1].m[8] takes c[3].
      for (int k = 0; k < 3; ++k) m.m[col * 4 + k] = region[static_cast<size_t>(channel * 3 + k)];
      m.m[col * 4 + 3] = 0;
    }
  }
}

void defaultPaletteColorMatrices(engine::Mat4 out[3]) {
  paletteColorMatrices(kPaletteIdentity, kPaletteIdentity, kPaletteIdentity, out);
}

}  // namespace rpgcore
