// Cutting received frames: split anywhere, coalesced, compressed, and the
// frames no reader should trust.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "src/net/Frames.h"
#include "tests/support/GamePeer.h"
#include "tests/unit/net/NetTestUtil.h"

using rpgcore::FrameReader;
using testsupport::ServerFrame;
using Result = FrameReader::Result;

namespace {

// Bytes that arrive bit by bit: only what was `arrive`d can be taken.
class Trickle : public rpgcore::ByteSource {
 public:
  void arrive(const std::string& bytes) { data_ += bytes; }
  // Takes n bytes or nothing: on a short supply at_ stays put, so the reader can ask again once
  // more has arrived. at_ grows by counts already checked against the rest, so it never passes
  // data_.size() and the subtraction cannot wrap.
  bool take(int n, uint8_t* dst) override {
    if (n < 0 || data_.size() - at_ < static_cast<size_t>(n)) return false;
    std::memcpy(dst, data_.data() + at_, static_cast<size_t>(n));
    at_ += static_cast<size_t>(n);
    return true;
  }
  size_t left() const { return data_.size() - at_; }

 private:
  std::string data_;
  size_t at_ = 0;
};

struct Cut {
  int command;
  std::string payload;
};

// Every packet the reader gives for the bytes so far.
std::vector<Cut> drain(FrameReader& r, Trickle& t, std::vector<Result>* results = nullptr) {
  std::vector<Cut> out;
  // Dropped means that one frame was skipped and the next may already be waiting, so the loop goes
  // on; a result other than Packet or Dropped ends it.
  for (;;) {
    Result res = r.next(t);
    if (results) results->push_back(res);
    if (res == Result::Packet) {
      out.push_back({r.command(), std::string(reinterpret_cast<const char*>(r.payload()),
                                              static_cast<size_t>(r.payloadLength()))});
    } else if (res != Result::Dropped) {
      return out;
    }
  }
}

std::string header(uint32_t length, uint8_t flag) {
  std::string h;
  // Most significant byte first: length 6 becomes 00 00 00 06. s has to be signed, as the loop
  // ends when it goes from 0 to -8.
  for (int s = 24; s >= 0; s -= 8) h.push_back(static_cast<char>(length >> s));
  h.push_back(static_cast<char>(flag));
  return h;
}

}  // namespace

TEST(Frames, AFrameSplitAtEveryByteComesOutOnceWhenItsLastByteArrives) {
  for (bool compressed : {false, true}) {
    const std::string frame = ServerFrame(0x1234, "hello, frames", compressed);
    FrameReader r;
    Trickle t;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
      t.arrive(frame.substr(i, 1));
      ASSERT_TRUE(drain(r, t).empty()) << "byte " << i;
    }
    t.arrive(frame.substr(frame.size() - 1));
    std::vector<Cut> got = drain(r, t);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].command, 0x1234);
    EXPECT_EQ(got[0].payload, "hello, frames");
  }
}

TEST(Frames, CoalescedFramesComeOutInOrder) {
  FrameReader r;
  Trickle t;
  std::string burst;
  for (int i = 0; i < 50; ++i)
    burst += ServerFrame(static_cast<uint16_t>(i), std::string(i, 'x'), i % 3 == 0);
  burst += ServerFrame(0xFFFF, "");
  t.arrive(burst);
  std::vector<Cut> got = drain(r, t);
  ASSERT_EQ(got.size(), 51u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(got[i].command, i);
    EXPECT_EQ(got[i].payload, std::string(i, 'x'));
  }
  EXPECT_EQ(got[50].command, 65535) << "commands are unsigned";
  EXPECT_EQ(got[50].payload, "");
}

TEST(Frames, ImpossibleLengthsBreakTheStream) {
  // The length field counts the flag byte, the two command bytes and the payload, which makes 3
  // the smallest usable value.
  struct Case {
    uint32_t length;
    const char* why;
  } cases[] = {
      {0, "no flag byte"},
      {1, "a flag and no command"},
      {2, "half a command"},
      {rpgcore::kLargestLength + 1, "a body over 40,960 bytes"},
      {0xFFFFFFFFu, "the largest length field"},
  };
  for (const Case& c : cases) {
    FrameReader r;
    Trickle t;
    // The 64 zero bytes leave the short cases with enough data to read on, so Broken has to come
    // from the length itself. For the two large ones they are far too few: the reader must refuse
    // before it waits for the body.
    t.arrive(header(c.length, 0) + std::string(64, '\0'));
    EXPECT_EQ(r.next(t), Result::Broken) << c.why;
    EXPECT_EQ(r.brokenLength(), c.length) << c.why;
  }
  // The smallest and the largest frames are fine.
  FrameReader r;
  Trickle t;
  // The body limit includes the two command bytes, so a payload of kMaxBody - 2 fills it exactly.
  t.arrive(ServerFrame(7, "") + ServerFrame(8, std::string(rpgcore::kMaxBody - 2, 'y')));
  std::vector<Cut> got = drain(r, t);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].payload.size(), static_cast<size_t>(rpgcore::kMaxBody - 2));
}

TEST(Frames, BodiesThatDoNotInflateAreDroppedAndTheNextFrameIsRead) {
  nettest::LogCapture log;
  // Inflates to 2 bytes more than the limit.
  const std::string bomb = ServerFrame(1, std::string(rpgcore::kMaxBody, 'z'), true);
  // A valid stream cut short, and bytes that are no stream at all.
  std::string cut = ServerFrame(2, std::string(300, 'q'), true);
  // Skips the 4 length bytes and the flag, and leaves off the last 4 bytes, where a zlib stream
  // keeps its Adler-32 checksum.
  std::string cutBody = cut.substr(5, cut.size() - 5 - 4);
  // The length is worked out again for the shorter body plus its flag, so the framing is right and
  // just the inflating fails.
  std::string cutFrame = header(static_cast<uint32_t>(cutBody.size() + 1), 1) + cutBody;
  std::string junk = header(6, 1) + "hello";
  // A stream that inflates to one byte: less than a command.
  uLongf n = 64;
  std::string one(64, '\0');
  const Bytef x = 'x';
  compress(reinterpret_cast<Bytef*>(one.data()), &n, &x, 1);
  one.resize(n);
  std::string tiny = header(static_cast<uint32_t>(one.size() + 1), 1) + one;

  FrameReader r;
  Trickle t;
  // Four bad frames stand before a good one in a single burst; taking one byte too few or too many
  // for any of them would spoil the reading of command 9.
  t.arrive(bomb + cutFrame + junk + tiny + ServerFrame(9, "after"));
  std::vector<Result> results;
  std::vector<Cut> got = drain(r, t, &results);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 9);
  EXPECT_EQ(got[0].payload, "after");
  EXPECT_EQ(std::count(results.begin(), results.end(), Result::Dropped), 4);
  // The logged number is the compressed size, without the 5 header bytes; for junk that is the 5
  // letters of hello.
  EXPECT_TRUE(log.has("uncompress>>>" + std::to_string(bomb.size() - 5))) << log.all();
  EXPECT_TRUE(log.has("uncompress>>>5")) << log.all();
}

TEST(Frames, ClientFramesCarryLengthFlagCommandAndPayload) {
  const uint8_t payload[] = {0, 0, 0, 7};
  rpgcore::CClientPacket p(1001, payload, 4);
  int length = 0;
  const uint8_t* frame = p.getPacketData(&length);
  // 4 length bytes plus the 7 they announce: flag 1, command 2, payload 4. Command 1001 is 03 E9.
  ASSERT_EQ(length, 11);
  const uint8_t want[] = {0x00, 0x00, 0x00, 0x07, 0x00, 0x03, 0xE9, 0x00, 0x00, 0x00, 0x07};
  EXPECT_EQ(std::memcmp(frame, want, sizeof want), 0);
  EXPECT_EQ(p.getPacketData(&length), frame) << "the header is built once";
  rpgcore::CClientPacket wide(0x12345, payload, 1);
  frame = wide.getPacketData(&length);
  EXPECT_EQ(frame[5], 0x23);
  EXPECT_EQ(frame[6], 0x45) << "only the low 16 bits of the command are sent";
}
