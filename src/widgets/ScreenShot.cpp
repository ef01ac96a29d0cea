// ScreenShot: the capture command and its callback.
#include "src/widgets/ScreenShot.h"

#include <limits>

#include "engine/base/Director.h"
#include "engine/render/Capture.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"

using engine::Director;
using engine::Renderer;

namespace rpgcore {

ScreenShot* ScreenShot::create() {
  auto* shot = new ScreenShot();
  shot->autorelease();
  return shot;
}

ScreenShot::ScreenShot() {
  _command.init(std::numeric_limits<float>::max(), [this] { onCaptureScreen(); });
}

ScreenShot::~ScreenShot() {
  // A renderer made since (a restart) never held the command.
  Director* d = Director::peekInstance();
  if (_queuedOn && d && d->getRenderer() == _queuedOn) _queuedOn->removeCommand(&_command);
}

void ScreenShot::getTextureWithCallFunc(Callback callback) {
  _callback = std::move(callback);  // an earlier one goes without a call
  Renderer* renderer = Director::getInstance()->getRenderer();
  if (!renderer) return;
  if (_queuedOn == renderer) renderer->removeCommand(&_command);  // queued once only
  renderer->addCommand(&_command);
  _queuedOn = renderer;
}

engine::Texture2D* ScreenShot::getTexture() const { return engine::captureViewportTexture(); }

void ScreenShot::onCaptureScreen() {
  _queuedOn = nullptr;
  if (!_callback) return;
  // Taken out first: the callback may ask for the next capture.
  Callback callback = std::move(_callback);
  _callback = nullptr;
  callback(getTexture());
}

}  // namespace rpgcore
