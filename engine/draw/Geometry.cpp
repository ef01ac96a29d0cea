// Triangles as quads and the white texture.
#include "engine/draw/Geometry.h"

#include <algorithm>

#include "engine/textures/Texture2D.h"

namespace engine {

Texture2D* whiteTexture() {
  static Texture2D* white = nullptr;
  // A name of 0 means there is no GL texture behind the object. The same object is then filled
  // again, so pointers to it stay valid.
  if (!white || white->getName() == 0) {
    static const unsigned char px[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                         255, 255, 255, 255, 255, 255, 255, 255};
    if (!white) white = new Texture2D();  // kept for the process
    white->initWithData(px, 2, 2, true);
  }
  return white;
}

Color4B premultiplied(const Color4F& c) {
  // Adding 0.5 before the cast rounds to nearest. The colour (1, 0.5, 0, 0.5) becomes the bytes
  // (128, 64, 0, 128).
  auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  float a = std::clamp(c.a, 0.0f, 1.0f);
  return Color4B(byte(c.r * a), byte(c.g * a), byte(c.b * a), byte(a));
}

void appendTriangle(std::vector<V3F_C4B_T2F_Quad>& out, const Vec2& a, const Vec2& b, const Vec2& c,
                    const Color4B& colour) {
  V3F_C4B_T2F_Quad q{};
  q.tl.vertices = Vec3(a.x, a.y, 0);
  q.bl.vertices = Vec3(b.x, b.y, 0);
  q.tr.vertices = Vec3(c.x, c.y, 0);
  // Repeating the corner gives the quad's second triangle no area, so only a, b, c is visible.
  q.br.vertices = q.tr.vertices;
  q.tl.colors = q.bl.colors = q.tr.colors = q.br.colors = colour;
  // The middle of the texture, away from its borders, so that filtering reads nothing but white.
  q.tl.texCoords = q.bl.texCoords = q.tr.texCoords = q.br.texCoords = {0.5f, 0.5f};
  out.push_back(q);
}

}  // namespace engine
