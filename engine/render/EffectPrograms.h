// The colour-effect programs: built-ins of the program cache, made on first
// use like the engine's own and made again after the GL context was lost.
//
//   "ShaderPositionTextureColor_noMVP"  the sprite program (quads arrive in world space)
//   "ShaderUIGrayScale", "Grey_MVP"     grey: dot(rgb, kGreyWeights)
//   "Bloom", "Bloom_MVP"                light: rgb * (1 + u_BLOOM), clamped
//   "HSL", "HSL_SCALE9"                 hue shift, saturation and lightness by u_HSL
//   "Blur"                              weighted box blur (resolution, blurRadius, sampleNum)
//   "Palette"                           palette swap (u_MODE, u_BLOOM, u_PCOLORR/G/B,
//                                       the part mask in texture unit 1, "u_texture1")
//
// Every program uses the engine's vertex layout and u_MVPMatrix: the names
// without "_MVP" are drawn with the projection alone (the renderer's batched
// quads), the "_MVP" ones by nodes that draw their own vertices with
// projection x model-view in u_MVPMatrix. The result of each fragment stage
// is multiplied by the vertex colour.
#pragma once
#include <string>

namespace engine {

class GLProgram;

namespace effects {

inline constexpr const char* kSpriteNoMVP = "ShaderPositionTextureColor_noMVP";
inline constexpr const char* kGrey = "ShaderUIGrayScale";
inline constexpr const char* kGreyMVP = "Grey_MVP";
inline constexpr const char* kBloom = "Bloom";
inline constexpr const char* kBloomMVP = "Bloom_MVP";
inline constexpr const char* kHSL = "HSL";
inline constexpr const char* kHSLScale9 = "HSL_SCALE9";
inline constexpr const char* kBlur = "Blur";
inline constexpr const char* kPalette = "Palette";

// Uniform names.
inline constexpr const char* kUniformBloom = "u_BLOOM";
inline constexpr const char* kUniformHSL = "u_HSL";
inline constexpr const char* kUniformResolution = "resolution";
inline constexpr const char* kUniformBlurRadius = "blurRadius";
inline constexpr const char* kUniformSampleNum = "sampleNum";
inline constexpr const char* kUniformMode = "u_MODE";
inline constexpr const char* kUniformPaletteR = "u_PCOLORR";
inline constexpr const char* kUniformPaletteG = "u_PCOLORG";
inline constexpr const char* kUniformPaletteB = "u_PCOLORB";
inline constexpr const char* kUniformTexture1 = "u_texture1";

// Luminance weights of the grey stages (Rec. 709), the palette's grey too.
inline constexpr float kGreyWeights[3] = {0.2126f, 0.7152f, 0.0722f};
// Blur samples per half axis.
inline constexpr float kBlurSamples = 7;

// The effect program of that name over the engine's sprite vertex stage,
// autoreleased; null for another name (or when it does not compile,
// logged). Needs the current GL context. (Called by the program cache.)
GLProgram* createProgram(const std::string& name, const char* spriteVertexStage);

}  // namespace effects
}  // namespace engine
