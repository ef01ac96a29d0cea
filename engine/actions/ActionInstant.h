// Instant actions: done in the frame they start.
#pragma once
#include <functional>

#include "engine/actions/Action.h"

namespace engine {

class ActionInstant : public FiniteTimeAction {
 public:
  bool isDone() const override { return _done; }
  void startWithTarget(Node* target) override;
  void step(float dt) override;

 private:
  bool _done = false;
};

// Calls a function once (the script call-function action builds on this).
class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(std::function<void()> fn);
  void update(float t) override;
  Action* clone() const override { return create(_fn); }
  Action* reverse() const override { return clone(); }
  // Subclasses (script callbacks) override this instead of update.
  virtual void execute();

 protected:
  CallFunc() = default;
  std::function<void()> _fn;
};

class Show : public ActionInstant {
 public:
  static Show* create();
  void update(float t) override;
  Action* clone() const override;
  Action* reverse() const override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  void update(float t) override;
  Action* clone() const override;
  Action* reverse() const override;
};

// Flips a sprite's texture horizontally (FlipX) or vertically (FlipY); other nodes are left alone.
class FlipX : public ActionInstant {
 public:
  static FlipX* create(bool flip);
  void update(float t) override;
  Action* clone() const override { return create(_flip); }
  Action* reverse() const override { return create(!_flip); }

 private:
  bool _flip = false;
};

class FlipY : public ActionInstant {
 public:
  static FlipY* create(bool flip);
  void update(float t) override;
  Action* clone() const override { return create(_flip); }
  Action* reverse() const override { return create(!_flip); }

 private:
  bool _flip = false;
};

}  // namespace engine
