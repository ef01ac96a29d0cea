// Touch locations.
#include "engine/events/Touch.h"

#include "engine/base/Director.h"

namespace engine {

// Converts stored view points to GL points through the Director on each call, so only view
// coordinates are kept.
Vec2 Touch::getLocation() const { return Director::getInstance()->convertToGL(_point); }
Vec2 Touch::getPreviousLocation() const { return Director::getInstance()->convertToGL(_prevPoint); }
Vec2 Touch::getStartLocation() const { return Director::getInstance()->convertToGL(_startPoint); }

void Touch::setTouchInfo(int id, float x, float y) {
  _id = id;
  // A first call at (3, 4) makes both points (3, 4), so the delta starts at zero.
  _prevPoint = _started ? _point : Vec2(x, y);
  _point = Vec2(x, y);
  if (!_started) {
    _startPoint = _point;
    _started = true;
  }
}

}  // namespace engine
