// Reading the frame back. One path serves the screen capture scripts ask
// for, the run command's screenshot and the tests' expected pictures, so a
// picture saved by one is what the others see.
//
// GL: every call needs the current GL ES 2.0 context and reads the bound
// framebuffer (what has been drawn so far this frame). Frame-loop thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

class Image;
class Texture2D;

// Reads the w x h pixels at (x, y) (GL's pixels, origin bottom-left) as
// RGBA8, tightly packed (pack alignment 1). topDown reverses GL's bottom-up
// rows, so row 0 is the top of the picture. False (and a log line) for an
// empty or oversized rectangle or a GL error.
bool readFramebuffer(int x, int y, int w, int h, std::vector<uint8_t>& rgba, bool topDown = true);

// The drawable's w x h pixels from (0, 0) as an upright, opaque picture:
// alpha is set to 255, since what blending leaves there is no picture's alpha.
bool captureScreen(int w, int h, Image& out);

// The frame inside the GL view's viewport as a new texture: upright,
// RGBA8888 with premultiplied colours (what blending wrote), the viewport's
// size as content size, texture type 7 (captured screens). Autoreleased;
// null (and a log line) without a ready GL view or when the read fails.
Texture2D* captureViewportTexture();

}  // namespace engine
