// The client's per-frame step against the loopback peer: delivery and its
// budget, pause and the deferred queue, compressed frames, the frames that
// break a stream, the last words of a closing server, and ignoring traffic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/net/NetClient.h"
#include "tests/unit/net/NetTestUtil.h"

using namespace rpgcore;
using nettest::frame;
using nettest::frameUntil;
using nettest::RecordingListener;
using nettest::sendControl;

namespace {

using Fixture = nettest::ClientFixture;

// Reads up to four leading bytes as a big-endian number, so 00 00 00 07 gives 7. Burst payloads
// start with their index, which lets the tests check order. The cast keeps bytes from 0x80 up from
// being sign-extended into the higher bits.
uint32_t indexOf(const std::string& payload) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < payload.size(); ++i)
    v = (v << 8) | static_cast<uint8_t>(payload[i]);
  return v;
}

}  // namespace

// The budget is the buffered size divided by 25000, rounded down and held between 10 and 30:
// 274999 gives 10, 275000 gives 11 and 600000 gives 24. The last two cases show the upper bound.
TEST(Budget, GrowsByOnePacketPer25000BufferedBytesBetween10And30) {
  struct Case {
    int buffered, budget;
  } cases[] = {{0, 10},      {10000, 10},  {274999, 10}, {275000, 11},
               {600000, 24}, {750000, 30}, {2000000, 30}};
  for (const Case& c : cases) EXPECT_EQ(CNetClient::Budget(c.buffered), c.budget) << c.buffered;
}

class Client : public nettest::PeerTest {};

TEST_F(Client, SendsAFrameAndGetsItsEchoWithCommandAndPayload) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  f.client.Writer().PushInt(7);
  // The result counts the whole frame: 4 length bytes, 1 flag byte, 2 command bytes and the 4-byte
  // integer make 11.
  EXPECT_EQ(f.client.SendWritten(1001), 11);
  EXPECT_EQ(f.client.LastSentPayload(), std::string("\0\0\0\x07", 4));
  f.client.Writer();
  EXPECT_EQ(f.client.SendWritten(1001), -1) << "an empty payload is not sent";
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 1; }));
  EXPECT_EQ(f.listener.delivered[0].command, 1001);
  EXPECT_EQ(f.listener.delivered[0].payload, std::string("\0\0\0\x07", 4));
  EXPECT_EQ(f.client.CurrentPacket(), nullptr) << "no packet is current outside the handler";
}

TEST_F(Client, ScriptedFramesArriveWholeHoweverTheyAreCut) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  // The first two frames are sent normally and the other two after "bytewise on", so a plain and a
  // compressed frame go through each way of sending. All four must come out with their plain
  // payload.
  sendControl(f.client,
              "send 3 0102; sendz 4 0a0b0c; bytewise on; send 5 aabbccdd; sendz 6 41424344");
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 4; }));
  const std::vector<std::pair<int, std::string>> want = {
      {3, "\x01\x02"}, {4, "\x0a\x0b\x0c"}, {5, "\xaa\xbb\xcc\xdd"}, {6, "ABCD"}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f.listener.delivered[i].command, want[i].first);
    EXPECT_EQ(f.listener.delivered[i].payload, want[i].second);
  }
}

TEST_F(Client, AStepDeliversAtMostItsBudget) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  f.client.StartRecvThread();
  // Everything is held back first, then delivered.
  f.client.SetPause(true);
  // Taking nothing while paused puts every offered packet in the deferred queue.
  f.listener.consume = [](int) { return false; };
  sendControl(f.client, "burst 9 100 20");
  // All 100 packets must be queued before the pause ends; otherwise the counts after each step
  // would also depend on how fast the peer sends.
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.offered.size() == 100; }));
  f.client.SetPause(false);
  frame(f.client);
  EXPECT_EQ(f.count(), 10u) << "deferred packets go first, ten per step";
  frame(f.client);
  EXPECT_EQ(f.count(), 20u);
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 100; }));
  // Index and position must agree over all 100 packets, so spreading the queue over many steps
  // neither loses, repeats nor reorders any.
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(indexOf(f.listener.delivered[i].payload), i);
}

TEST_F(Client, PauseOffersArrivalsAndDeliversWhatWasNotTakenInOrderBeforeNewerFrames) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  // The handler pauses at packet 0; packets 1..5 arrived with it.
  f.listener.onPacket = [&](int) {
    // Pauses at the first delivery only. The handler runs again for the deferred packets, and
    // pausing then would stop the test from finishing.
    if (f.count() == 1) f.client.SetPause(true);
  };
  // The current offer is already in the list when this runs, so the first offer sees size 1 and is
  // taken, the second sees 2 and is left.
  f.listener.consume = [&](int) { return f.listener.offered.size() % 2 == 1; };  // takes 1, 3, 5
  sendControl(f.client, "burst 8 6 4");
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.offered.size() == 5; }));
  EXPECT_EQ(f.count(), 1u);
  EXPECT_TRUE(f.client.IsPause());
  sendControl(f.client, "send 9 ff");
  // The condition is never true, so this runs to its limit of 200 and its result is ignored. It
  // gives the new frame time to arrive and shows that nothing is delivered during the pause.
  frameUntil(
      f.client, [] { return false; }, 200);
  ASSERT_EQ(f.listener.offered.size(), 6u) << "the new frame is offered too (and taken back)";
  f.client.SetPause(false);
  // Four deliveries are packet 0 from before the pause, then packets 2 and 4, then the command 9
  // frame, which was the sixth offer and so was not taken.
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 4; }));
  // Not taken: packets 2 and 4 (offers 2 and 4) and the command-9 frame (offer 6).
  EXPECT_EQ(indexOf(f.listener.delivered[1].payload), 2u);
  EXPECT_EQ(indexOf(f.listener.delivered[2].payload), 4u);
  EXPECT_EQ(f.listener.delivered[3].command, 9);
}

TEST_F(Client, CompressedFramesOverTheLimitOrCorruptAreDroppedAndTheNextArrives) {
  Fixture f;
  nettest::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  sendControl(f.client, "fill 1 50000 z; frame 6 1 6162636465; fill 2 1024 z; send 3 00");
  // Of the four frames sent, only commands 2 and 3 may arrive. The corrupt one sits between the
  // oversized and the valid one, so the stream must stay in step after each drop.
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 2; }));
  EXPECT_EQ(f.listener.delivered[0].command, 2);
  EXPECT_EQ(f.listener.delivered[0].payload.size(), 1024u);
  EXPECT_EQ(f.listener.delivered[1].command, 3);
  EXPECT_TRUE(log.has("uncompress>>>5")) << log.all();
  // A payload that cannot be unpacked costs only that frame, since its length still tells where
  // the next one starts. A bad length, by contrast, ends the connection.
  EXPECT_EQ(f.client.GetSocket()->GetStatus(), NetStatus::Connected);
  EXPECT_EQ(f.listener.errors, 0);
}

TEST_F(Client, AnImpossibleLengthBreaksTheConnectionAfterTheFramesBeforeIt) {
  // Lengths 2 and 0 are below the three bytes that flag and command need; the other two are too
  // large. 4294967295 has all 32 bits set and must be reported unsigned, not as -1.
  struct Case {
    const char* control;
    const char* length;
  } cases[] = {
      {"send 1 01; frame 2 0 00; send 3 03", "2"},
      {"send 1 01; frame 0 0 ; send 3 03", "0"},
      {"send 1 01; frame 40962 0 00; send 3 03", "40962"},
      {"send 1 01; frame 4294967295 0 00", "4294967295"},
  };
  for (const Case& c : cases) {
    Fixture f;
    nettest::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(connect(f.client));
    sendControl(f.client, c.control);
    ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.errors > 0; })) << c.control;
    ASSERT_EQ(f.count(), 1u) << c.control;
    EXPECT_EQ(f.listener.delivered[0].command, 1);
    EXPECT_EQ(f.client.GetSocket()->GetLastErr(),
              std::string("Recv bad frame length (") + c.length + ")");
    EXPECT_TRUE(log.has(std::string("Socket::Recv bad frame length (") + c.length + ")"))
        << log.all();
    // One more step gives the frame sent after the bad one a chance to show up, which it must not.
    frame(f.client);
    EXPECT_EQ(f.count(), 1u) << "nothing after the bad frame is trusted";
  }
}

TEST_F(Client, AServersLastWordsArriveBeforeTheErrorIsTold) {
  for (const char* end : {"close", "reset"}) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(connect(f.client));
    // Forty burst frames and one more make the 41 expected below. The three raw bytes are too few
    // even for a length field, so they must never become a frame.
    sendControl(f.client, std::string("burst 4 40 64; send 5 0102; raw 000000; ") + end);
    ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.errors > 0; })) << end;
    ASSERT_EQ(f.count(), 41u) << end << ": every whole frame, then the error";
    EXPECT_EQ(f.listener.delivered[40].command, 5);
    const std::string why = f.client.GetSocket()->GetLastErr();
    // 104 is ECONNRESET on Linux. Either text is accepted for both endings.
    EXPECT_TRUE(why == "Recv disconnect" || why == "Recv error (104)") << why;
    frame(f.client);
    // The wait stopped at the first report and the single step after it made the second.
    EXPECT_EQ(f.listener.errors, 2) << "the error is told every frame until the script disconnects";
    f.client.GetSocket()->Disconnect();
    frame(f.client);
    EXPECT_EQ(f.listener.errors, 2);
  }
}

TEST_F(Client, AFailedConnectIsToldEveryFrameUntilDisconnected) {
  Fixture f;
  f.client.GetSocket()->ConnectAsync("127.0.0.1", peer_.refusingPort(), 5, nullptr);
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.connectFails >= 3; }));
  f.client.GetSocket()->Disconnect();
  // The number of steps run so far is not fixed, so the count is saved after disconnecting and
  // compared, not checked against a constant.
  const int told = f.listener.connectFails;
  frame(f.client);
  EXPECT_EQ(f.listener.connectFails, told);
}

TEST_F(Client, IgnoreAllPacketEmptiesTheDeferredQueue) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  f.client.SetPause(true);
  sendControl(f.client, "burst 2 5 8");
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.listener.offered.size() == 5; }));
  f.client.IgnoreAllPacket();
  EXPECT_EQ(f.client.CurrentPacket(), nullptr);
  f.client.SetPause(false);
  // Packets still in the queue would be delivered during this wait, because the pause is over.
  frameUntil(
      f.client, [] { return false; }, 200);
  EXPECT_EQ(f.count(), 0u);
  sendControl(f.client, "send 3 00");
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 1; })) << "the connection goes on";
}

TEST_F(Client, ReconnectingForgetsAFrameCutHalfWay) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  // Half a frame: its header says 20 bytes, 3 arrive.
  sendControl(f.client, "raw 00000014000001");
  frameUntil(
      f.client, [] { return false; }, 200);
  // Connecting again must drop the 7 bytes held from the old stream. If they stayed, the next
  // frame's 8 bytes would only count towards the 17 still missing, and nothing would be delivered.
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  sendControl(f.client, "send 8 99");
  ASSERT_TRUE(frameUntil(f.client, [&] { return f.count() == 1; }));
  EXPECT_EQ(f.listener.delivered[0].command, 8);
}

TEST_F(Client, AfterDestroyNoHandlerIsCalled) {
  Fixture f;
  ASSERT_NO_FATAL_FAILURE(connect(f.client));
  // Destroys the client from inside its own handler, with more of the burst possibly already
  // buffered. The step must notice this when the handler returns and deliver nothing further.
  f.listener.onPacket = [&](int) { f.client.Destroy(); };
  sendControl(f.client, "burst 1 3 4");
  frameUntil(
      f.client, [] { return false; }, 300);
  EXPECT_EQ(f.count(), 1u);
  EXPECT_FALSE(f.client.GetSocket()->IsAlive());
}
