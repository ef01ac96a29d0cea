// BlockPool: blocks of every size class are aligned (those of whole cache
// lines on a line), distinct and reused; sizes past the pool go to the
// global allocator, on a line too. Nodes of every kind start on a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "engine/base/Director.h"
#include "engine/core/BlockPool.h"
#include "engine/scene/Node.h"
#include "engine/sprite/Sprite.h"

using engine::BlockPool;

TEST(BlockPool, BlocksAreAlignedDistinctAndReused) {
  for (size_t size :
       {size_t{1}, size_t{16}, size_t{17}, size_t{384}, size_t{424}, size_t{448}, size_t{1000},
        BlockPool::kMaxBlock, BlockPool::kMaxBlock + 1, size_t{100000}}) {
    SCOPED_TRACE(size);
    // More than one slab's worth, so refills happen.
    const size_t n = 2 * 64 * 1024 / size + 3;
    std::vector<void*> blocks;
    std::set<uintptr_t> seen;
    for (size_t i = 0; i < n; ++i) {
      void* b = BlockPool::allocate(size);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
      if (size % BlockPool::kLine == 0 || size > BlockPool::kMaxBlock) {
        ASSERT_EQ(reinterpret_cast<uintptr_t>(b) % BlockPool::kLine, 0u);
      }
      std::memset(b, int(i & 0xFF), size);  // the whole block is ours to write
      blocks.push_back(b);
    }
    // Every block still holds what was written into it: none overlaps another.
    for (size_t i = 0; i < n; ++i) {
      const auto* p = static_cast<const unsigned char*>(blocks[i]);
      ASSERT_EQ(p[0], i & 0xFF);
      ASSERT_EQ(p[size - 1], i & 0xFF);
      seen.insert(reinterpret_cast<uintptr_t>(blocks[i]));
    }
    EXPECT_EQ(seen.size(), n);
    for (void* b : blocks) BlockPool::release(b, size);
    BlockPool::release(nullptr, size);  // harmless
  }
}

TEST(BlockPool, NodesOfEveryKindComeAndGo) {
  // Different sizes through one pool; deletion through the base returns the
  // block to the right class (a mix-up would corrupt the next objects).
  for (int round = 0; round < 3; ++round) {
    std::vector<engine::Ref*> objects;
    for (int i = 0; i < 3000; ++i) {
      if (i % 2)
        objects.push_back(new engine::Node());
      else
        objects.push_back(new engine::Sprite());
      ASSERT_EQ(reinterpret_cast<uintptr_t>(objects.back()) % BlockPool::kLine, 0u);
    }
    for (engine::Ref* o : objects) o->release();
    engine::Director::getInstance()->purgeDeferredDeletes();
  }
  engine::Director::destroyInstance();
}
