// Touch: one finger (or the mouse) on the view. Locations are in points:
// "in view" has its origin at the top-left, the plain ones are GL points
// (origin bottom-left). The GL view creates, updates and releases touches.
#pragma once
#include "engine/core/Ref.h"
#include "engine/math/Vec2.h"

namespace engine {

class Touch : public Ref {
 public:
  int getId() const { return _id; }
  Vec2 getLocation() const;  // GL points
  Vec2 getPreviousLocation() const;
  Vec2 getStartLocation() const;
  Vec2 getDelta() const { return getLocation() - getPreviousLocation(); }
  Vec2 getLocationInView() const { return _point; }
  Vec2 getPreviousLocationInView() const { return _prevPoint; }
  Vec2 getStartLocationInView() const { return _startPoint; }

  // Called by the GL view: the first call also sets the start and previous point.
  void setTouchInfo(int id, float xInView, float yInView);

 private:
  int _id = 0;
  bool _started = false;
  Vec2 _point, _prevPoint, _startPoint;
};

}  // namespace engine
