// SpriteBatchNode: texture holder of a group of sprites.
#include "engine/sprite/SpriteBatchNode.h"

#include "engine/core/Log.h"
#include "engine/sprite/Sprite.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

SpriteBatchNode* SpriteBatchNode::create(const std::string& file, int capacity) {
  Texture2D* t = TextureCache::getInstance()->addImage(file);
  if (!t) return nullptr;  // the cache logged why
  return createWithTexture(t, capacity);
}

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* texture, int capacity) {
  if (!texture) {
    logError("Engine: SpriteBatchNode without a texture");
    return nullptr;
  }
  // The new node is set up before autorelease hands it to the pool, so a caller that wants to keep
  // it must retain it or add it to a parent.
  auto* b = new SpriteBatchNode();
  b->initWithTexture(texture, capacity);
  b->autorelease();
  return b;
}

bool SpriteBatchNode::initWithTexture(Texture2D* texture, int capacity) {
  setTexture(texture);
  // Zero is kept as zero and reserves nothing.
  _capacity = capacity < 0 ? kDefaultCapacity : capacity;
  _children.reserve(size_t(_capacity));
  return true;
}

SpriteBatchNode::~SpriteBatchNode() { clearRef(_texture); }

void SpriteBatchNode::setTexture(Texture2D* texture) {
  // Null is ignored: a texture can be replaced here but not cleared.
  if (!texture) return;
  setRef(_texture, texture);
  for (Node* child : _children)
    if (auto* s = dynamic_cast<Sprite*>(child)) s->setTexture(texture);
}

void SpriteBatchNode::addChild(Node* child, int localZOrder, int tag) {
  if (auto* s = dynamic_cast<Sprite*>(child)) {
    // A sprite that already shows the batch's texture is left untouched. Children that are not
    // sprites skip this and are attached as they are.
    if (_texture && s->getTexture() != _texture) s->setTexture(_texture);
  }
  Node::addChild(child, localZOrder, tag);
}

}  // namespace engine
