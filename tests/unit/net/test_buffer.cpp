// The socket's ring buffers: contiguous writes only, reads across the wrap
// point, in-place receiving.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "src/net/NetBuffer.h"

using rpgcore::CNetBuffer;
using rpgcore::CSendBuffer;

namespace {

// A ring with its start at `start` and `count` bytes stored (count > 0 when start > 0).
void place(CNetBuffer& b, int start, int count) {
  b.Init();
  if (start == 0) {
    if (count > 0) {
      ASSERT_NE(b.Write(count), nullptr);
    }
    return;
  }
  std::vector<uint8_t> sink(static_cast<size_t>(start));
  ASSERT_NE(b.Write(start + 1), nullptr);
  ASSERT_NE(b.Read(start, sink.data()), nullptr);
  int more = count - 1;
  const int tail = std::min(more, static_cast<int>(b.Capacity()) - start - 1);
  if (tail > 0) {
    ASSERT_NE(b.Write(tail), nullptr);
  }
  if (more - tail > 0) {
    ASSERT_NE(b.Write(more - tail), nullptr);
  }
}

}  // namespace

TEST(RingBuffer, WriteCapabilityIsTheContiguousRoomAtTheWritePosition) {
  struct Case {
    int start, count, room;
  } cases[] = {
      {0, 0, 100},   // empty
      {0, 40, 60},   // room up to the end
      {30, 40, 30},  // start + count < capacity: up to the end
      {80, 30, 70},  // wrapped: room up to the start
      {10, 90, 10},  // start + count == capacity: from 0 up to the start
      {0, 100, 0},   // full
  };
  for (const Case& c : cases) {
    CNetBuffer b(100);
    ASSERT_NO_FATAL_FAILURE(place(b, c.start, c.count));
    EXPECT_EQ(b.Size(), c.count) << c.start << "+" << c.count;
    EXPECT_EQ(b.WriteCapability(), c.room) << c.start << "+" << c.count;
  }
}

TEST(RingBuffer, AWriteThatWouldWrapFailsThoughTheTotalRoomSuffices) {
  CNetBuffer b(200);
  // Write position 50 bytes before the end, nothing stored before it.
  ASSERT_NE(b.Write(160), nullptr);
  std::vector<uint8_t> sink(150);
  ASSERT_NE(b.Read(150, sink.data()), nullptr);
  ASSERT_EQ(b.Size(), 10);
  EXPECT_EQ(b.Write(100), nullptr);
  EXPECT_EQ(b.Size(), 10) << "a failed write reserves nothing";
  EXPECT_NE(b.Write(40), nullptr);
  EXPECT_NE(b.Write(100), nullptr) << "the write position has wrapped: room up to the start";
}

TEST(RingBuffer, ReadsCrossTheWrapPointAndEmptyingPutsTheStartBack) {
  CNetBuffer b(16);
  std::vector<uint8_t> bytes(16);
  std::iota(bytes.begin(), bytes.end(), 0);
  std::memcpy(b.Write(12), bytes.data(), 12);
  uint8_t out[16];
  ASSERT_NE(b.Read(10, out), nullptr);
  // Stored: bytes 10, 11 at the end; now 6 more wrap to the front.
  std::memcpy(b.Write(4), bytes.data() + 12, 4);
  std::memcpy(b.Write(4), bytes.data(), 4);
  ASSERT_EQ(b.Size(), 10);
  EXPECT_EQ(b.Read(11, out), nullptr) << "fewer bytes than asked: nothing happens";
  ASSERT_EQ(b.Size(), 10);
  ASSERT_NE(b.Read(10, out), nullptr);
  const uint8_t want[] = {10, 11, 12, 13, 14, 15, 0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  EXPECT_EQ(b.Size(), 0);
  EXPECT_EQ(b.WriteCapability(), 16) << "an emptied ring starts again at 0";
}

TEST(RingBuffer, UnWriteGivesBackWhatRecvDidNotFill) {
  CNetBuffer b(64);
  uint8_t* p = b.Write(b.WriteCapability());
  ASSERT_NE(p, nullptr);
  std::memset(p, 7, 5);
  b.UnWrite(64 - 5);
  EXPECT_EQ(b.Size(), 5);
  b.UnWrite(1000);
  EXPECT_EQ(b.Size(), 0) << "never below empty";
}

TEST(SendBuffer, SaveReplacesTheContentAtTheStart) {
  CSendBuffer b(32);
  ASSERT_NE(b.Write(20), nullptr);
  const uint8_t rest[] = {1, 2, 3};
  b.Save(rest, 3);
  EXPECT_EQ(b.Size(), 3);
  uint8_t out[3];
  ASSERT_NE(b.Read(3, out), nullptr);
  EXPECT_EQ(std::memcmp(out, rest, 3), 0);
  EXPECT_NE(b.Write(32), nullptr) << "the start is 0 again: the whole capacity is contiguous";
}
