// Untextured geometry through the renderer's quad batching: a triangle is a
// quad whose last corner repeats its third (the second triangle of the quad
// is empty), drawn with a small white texture and the sprite program, so
// shapes batch with each other and need no program or command of their own.
//
// Threads: frame-loop thread only.
#pragma once

#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Vec2.h"
#include "engine/render/Types.h"

namespace engine {

class Texture2D;

// The shared 2 x 2 white texture (made again after a lost context).
Texture2D* whiteTexture();

// Premultiplied bytes for the vertex colour.
Color4B premultiplied(const Color4F& c);

// Appends one triangle as a quad (white texel texture coordinates).
void appendTriangle(std::vector<V3F_C4B_T2F_Quad>& out, const Vec2& a, const Vec2& b, const Vec2& c,
                    const Color4B& colour);

}  // namespace engine
