// SpriteBatchNode: a node whose sprite children share one texture and are
// drawn together. The renderer already merges consecutive quads of one
// texture, program and blend into one draw call, so the batch node's part is
// to hold the texture, hand it to the sprites added to it, and say how many
// children it expects (its capacity, a reservation, never a limit).
//
// Ownership: retains its texture. Threads: frame-loop thread only.
#pragma once
#include <string>

#include "engine/scene/Node.h"

namespace engine {

class Texture2D;

class SpriteBatchNode : public Node {
 public:
  static constexpr int kDefaultCapacity = 29;

  // Autoreleased; null (logged) when the file is no picture. A negative
  // capacity takes the default.
  static SpriteBatchNode* create(const std::string& file, int capacity = kDefaultCapacity);
  static SpriteBatchNode* createWithTexture(Texture2D* texture, int capacity = kDefaultCapacity);

  SpriteBatchNode() = default;
  ~SpriteBatchNode() override;

  Texture2D* getTexture() const { return _texture; }
  // Also given to every sprite child.
  void setTexture(Texture2D* texture);
  int getCapacity() const { return _capacity; }

  void addChild(Node* child, int localZOrder, int tag) override;
  using Node::addChild;

 protected:
  bool initWithTexture(Texture2D* texture, int capacity);

 private:
  Texture2D* _texture = nullptr;
  int _capacity = kDefaultCapacity;
};

}  // namespace engine
