// Scene: the root of a tree the director runs, window-sized, anchored at the
// middle and ignoring it (its origin is the window's lower-left corner).
#pragma once
#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
 public:
  static Scene* create();  // autoreleased
  Scene();
};

}  // namespace engine
