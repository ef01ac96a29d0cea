// The colour-effect fragment stages and their names.
#include "engine/render/EffectPrograms.h"

#include "engine/render/GLProgram.h"

namespace engine::effects {
namespace {

// Every stage starts like this: the sprite's sample and colour.
#define EFFECT_HEAD                     \
  "#version 100\n"                      \
  "#ifdef GL_FRAGMENT_PRECISION_HIGH\n" \
  "precision highp float;\n"            \
  "#else\n"                             \
  "precision mediump float;\n"          \
  "#endif\n"                            \
  "uniform sampler2D u_texture;\n"      \
  "varying lowp vec4 v_color;\n"        \
  "varying mediump vec2 v_texCoord;\n"

const char* kSpriteFS = EFFECT_HEAD R"(
void main() {
  gl_FragColor = v_color * texture2D(u_texture, v_texCoord);
}
)";

const char* kGreyFS = EFFECT_HEAD R"(
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  float grey = dot(c.rgb, vec3(0.2126, 0.7152, 0.0722));
  gl_FragColor = v_color * vec4(grey, grey, grey, c.a);
}
)";

const char* kLightFS = EFFECT_HEAD R"(
uniform float u_BLOOM;
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  gl_FragColor = v_color * vec4(clamp(c.rgb * (1.0 + u_BLOOM), 0.0, 1.0), c.a);
}
)";

// Hue as a fraction of a turn through hue, chroma and value; every division
// adds kEps to its denominator, so grey (no chroma) and black or white (no
// saturation room) give finite values.
const char* kHSLFS = EFFECT_HEAD R"(
uniform vec3 u_HSL;
const float kEps = 1e-5;
vec3 toHCV(vec3 rgb) {
  vec4 p = (rgb.g < rgb.b) ? vec4(rgb.bg, -1.0, 2.0 / 3.0) : vec4(rgb.gb, 0.0, -1.0 / 3.0);
  vec4 q = (rgb.r < p.x) ? vec4(p.xyw, rgb.r) : vec4(rgb.r, p.yzx);
  float chroma = q.x - min(q.w, q.y);
  float hue = abs((q.w - q.y) / (6.0 * chroma + kEps) + q.z);
  return vec3(hue, chroma, q.x);
}
vec3 toHSL(vec3 rgb) {
  vec3 hcv = toHCV(rgb);
  float l = hcv.z - hcv.y * 0.5;
  float s = hcv.y / (1.0 - abs(l * 2.0 - 1.0) + kEps);
  return vec3(hcv.x, s, l);
}
vec3 fromHSL(vec3 hsl) {
  float h = hsl.x * 6.0;
  vec3 pure = clamp(vec3(abs(h - 3.0) - 1.0, 2.0 - abs(h - 2.0), 2.0 - abs(h - 4.0)), 0.0, 1.0);
  float chroma = (1.0 - abs(2.0 * hsl.z - 1.0)) * hsl.y;
  return (pure - 0.5) * chroma + hsl.z;
}
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  if (c.a == 0.0) {
    gl_FragColor = v_color * c;
    return;
  }
  vec3 hsl = toHSL(c.rgb);
  hsl.x += u_HSL.x;
  if (hsl.x < 0.0) hsl.x += 1.0;
  else if (hsl.x > 1.0) hsl.x -= 1.0;
  vec3 rgb = fromHSL(hsl);
  float s = u_HSL.y;
  if (s != 0.0) {
    if (s > 0.0) {
      // Up to full saturation: the room the pixel has left. A grey pixel at
      // full saturation has none (t = 0): the guard keeps it grey, not NaN.
      float t = s + hsl.y >= 1.0 ? hsl.y : 1.0 - s;
      s = 1.0 / (t + kEps) - 1.0;
    }
    rgb = clamp(rgb + (rgb - hsl.z) * s, 0.0, 1.0);
  }
  float l = u_HSL.z;
  if (l > 0.0) rgb += (1.0 - rgb) * l * c.a;
  else if (l < 0.0) rgb += rgb * l;
  gl_FragColor = v_color * vec4(clamp(rgb, 0.0, 1.0), c.a);
}
)";

// Weighted box: samples every radius / sampleNum texels from -radius up to
// radius on both axes, each weighted by its distance from the edge of the box.
const char* kBlurFS = EFFECT_HEAD R"(
uniform vec2 resolution;
uniform float blurRadius;
uniform float sampleNum;
const int kMaxSteps = 64;
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  if (c.a == 0.0) {
    gl_FragColor = v_color * c;
    return;
  }
  vec3 rgb = c.rgb;
  if (blurRadius > 0.0 && sampleNum > 1.0) {
    float r = blurRadius;
    float stride = r / sampleNum;
    vec2 unit = 1.0 / resolution;
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (int i = 0; i < kMaxSteps; ++i) {
      float x = -r + float(i) * stride;
      if (x >= r) break;
      for (int j = 0; j < kMaxSteps; ++j) {
        float y = -r + float(j) * stride;
        if (y >= r) break;
        float w = (r - abs(x)) * (r - abs(y));
        sum += texture2D(u_texture, v_texCoord + vec2(x, y) * unit).rgb * w;
        weights += w;
      }
    }
    rgb = sum / weights;
  }
  gl_FragColor = v_color * vec4(rgb, c.a);
}
)";

// The part mask's red channel picks one of three colour matrices (or none:
// the pixel keeps its colour); each output channel is the sample's rgb
// dotted with that matrix's row for it.
const char* kPaletteFS = EFFECT_HEAD R"(
uniform sampler2D u_texture1;
uniform int u_MODE;
uniform float u_BLOOM;
uniform mat4 u_PCOLORR;
uniform mat4 u_PCOLORG;
uniform mat4 u_PCOLORB;
void main() {
  vec4 c = texture2D(u_texture, v_texCoord);
  float p = texture2D(u_texture1, v_texCoord).r;
  vec4 pick = vec4(p <= 0.333 ? 1.0 : 0.0, (p > 0.333 && p <= 0.666) ? 1.0 : 0.0,
                   (p > 0.666 && p <= 0.98) ? 1.0 : 0.0, p > 0.98 ? 1.0 : 0.0);
  vec3 rgb = c.rgb;
  if (pick.w == 0.0) {
    rgb = clamp(vec3(dot(c.rgb, (u_PCOLORR * pick).rgb), dot(c.rgb, (u_PCOLORG * pick).rgb),
                     dot(c.rgb, (u_PCOLORB * pick).rgb)),
                0.0, 1.0);
  }
  if (u_MODE == 1) {
    float grey = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = vec3(grey);
  } else if (u_MODE == 2) {
    rgb = clamp(rgb * (1.0 + u_BLOOM), 0.0, 1.0);
  }
  gl_FragColor = v_color * vec4(rgb, c.a);
}
)";

#undef EFFECT_HEAD

struct Stage {
  const char* name;
  const char* const* fragment;
};

const Stage kStages[] = {
    {kSpriteNoMVP, &kSpriteFS}, {kGrey, &kGreyFS},      {kGreyMVP, &kGreyFS},
    {kBloom, &kLightFS},        {kBloomMVP, &kLightFS}, {kHSL, &kHSLFS},
    {kHSLScale9, &kHSLFS},      {kBlur, &kBlurFS},      {kPalette, &kPaletteFS},
};

}  // namespace

GLProgram* createProgram(const std::string& name, const char* spriteVertexStage) {
  for (const Stage& s : kStages)
    if (name == s.name) return GLProgram::createWithSources(spriteVertexStage, *s.fragment);
  return nullptr;
}

}  // namespace engine::effects
