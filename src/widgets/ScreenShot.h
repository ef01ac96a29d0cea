// ScreenShot: captures the frame after the whole scene has been drawn and
// hands the picture to a callback as a texture.
//
// getTextureWithCallFunc queues a render command at the frame's highest
// global z, so the capture runs inside the frame's rendering after
// everything else (the notification node too) and before the buffers are
// swapped. One capture per object and frame: a second request before the
// capture ran replaces the callback, and the earlier one is dropped without
// a call. A request made while a frame is being drawn (from a capture's own
// callback) captures the next frame.
//
// Ownership: the object owns its callback until the capture runs or the
// object goes; an object that goes with a capture pending takes its command
// out of the renderer's queue. Frame-loop thread only.
#pragma once

#include <functional>

#include "engine/core/Ref.h"
#include "engine/render/RenderCommand.h"

namespace engine {
class Renderer;
class Texture2D;
}  // namespace engine

namespace rpgcore {

class ScreenShot : public engine::Ref {
 public:
  // Gets the captured texture, or null when none could be made.
  using Callback = std::function<void(engine::Texture2D*)>;

  // Autoreleased.
  static ScreenShot* create();
  ~ScreenShot() override;

  // Schedules a capture of the current frame for `callback` (see above).
  void getTextureWithCallFunc(Callback callback);
  // A new texture of the framebuffer as it is now (the GL view's viewport,
  // upright, texture type 7); autoreleased, null without a ready GL view.
  engine::Texture2D* getTexture() const;
  // Runs during rendering: captures and calls the callback, once.
  void onCaptureScreen();
  bool isCapturePending() const { return _callback != nullptr; }

 private:
  ScreenShot();

  Callback _callback;
  engine::CustomCommand _command;
  engine::Renderer* _queuedOn = nullptr;  // the renderer holding _command, if any
};

}  // namespace rpgcore
