// Process-wide settings of the desktop host, made once at its start, before
// the GL stack is loaded.
#pragma once

namespace host {

// The C allocator keeps what a frame frees for the next frame: the GL
// driver allocates and frees megabytes inside every draw call, and with the
// allocator's default, self-adjusting thresholds that memory went back to
// the system and was faulted in again every frame. Large blocks (up to
// 32 MiB) come from the heap, and up to 256 MiB of free heap top is kept.
// Idempotent.
void keepFrameMemory();

}  // namespace host
