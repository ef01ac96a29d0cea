// The socket against the loopback peer: connecting (IPv4, IPv6, a name,
// refused, silent, bad addresses), the receive thread, peers that close,
// reset or stop reading, and descriptors past 1024.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "src/net/NetFunctions.h"
#include "src/net/Socket.h"
#include "src/platform/HostCalls.h"
#include "tests/unit/net/NetTestUtil.h"

using namespace rpgcore;
using nettest::Clock;
using nettest::ConnectOutcome;
using nettest::OutcomeCallback;
using nettest::socketUntil;
using testsupport::ClientFrame;
using testsupport::ControlPayload;
using testsupport::GamePeer;
using testsupport::ServerFrame;

namespace {

// A socket a test owns; at the end any watch is let go and the socket deleted.
class Sock {
 public:
  Sock() : s_(new CSocket()) {}
  // The order matters: the attempt is ended first, then three ticks of 0.2 s let a watch notice
  // that while the socket still exists, and after that it is released. The purge carries out
  // deferred deletes here instead of in a later test.
  ~Sock() {
    s_->SetConnecting(false);
    s_->Disconnect();
    for (int i = 0; i < 3; ++i) engine::Director::getInstance()->getScheduler()->update(0.2f);
    s_->release();
    engine::Director::getInstance()->purgeDeferredDeletes();
  }
  CSocket* operator->() const { return s_; }
  CSocket& operator*() const { return *s_; }

 private:
  CSocket* s_;
};

std::unique_ptr<ConnectCallback> outcome(ConnectOutcome* o) {
  return std::make_unique<OutcomeCallback>(o);
}

int familyOf(int fd) {
  // getsockname fills in the local address, whose family shows whether IPv4 or IPv6 was used.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  return ss.ss_family;
}

// Sends one client frame and reads the peer's echo out of the ring.
std::string echo(CSocket& s, const std::string& payload) {
  const std::string frame = ClientFrame(42, payload);
  // A failure comes back as text in angle brackets, so the caller's EXPECT_EQ prints the reason
  // instead of a bare mismatch.
  if (s.Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size())) == 0)
    return "<not queued>";
  std::string back(frame.size(), '\0');
  // The echo has the frame's own size, header included, and may arrive in pieces, so it is read
  // after the ring holds the whole of it.
  const bool got = socketUntil(s, [&] { return s.Size() >= static_cast<int>(frame.size()); });
  if (!got) return "<no echo: " + s.GetLastErr() + ">";
  s.Read(static_cast<int>(back.size()), reinterpret_cast<uint8_t*>(back.data()));
  return back == frame ? payload : "<different bytes>";
}

void control(CSocket& s, const std::string& text) {
  // ASSERT_GT leaves just this helper when it fails, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  const std::string frame = ClientFrame(GamePeer::kControl, ControlPayload(text));
  ASSERT_GT(s.Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size())),
            0);
}

bool connected(Sock& s, ConnectOutcome& o) {
  // Waits for the callback, whatever it reports, and looks at the outcome afterwards, so a refused
  // connect returns false without using up the wait.
  return socketUntil(*s, [&] { return o.calls > 0; }) && o.connected;
}

}  // namespace

class Socket : public nettest::PeerTest {
 protected:
  // s connected to the peer (call through ASSERT_NO_FATAL_FAILURE).
  void connectToPeer(Sock& s) {
    ConnectOutcome o;
    s->ConnectAsync("127.0.0.1", peer_.port(), 5, outcome(&o));
    ASSERT_TRUE(connected(s, o)) << o.message;
  }
};

TEST_F(Socket, ConnectsToIPv4IPv6AndANameAndReportsSuccessOnce) {
  struct Case {
    std::string host;
    int family;
  };
  std::vector<Case> cases = {{"127.0.0.1", AF_INET}, {"localhost", AF_INET}};
  if (peer_.hasIPv6()) cases.push_back({"::1", AF_INET6});
  for (const Case& c : cases) {
    Sock s;
    ConnectOutcome o;
    nettest::LogCapture log;
    s->ConnectAsync(c.host, peer_.port(), 5, outcome(&o));
    ASSERT_TRUE(connected(s, o)) << c.host << ": " << o.message;
    EXPECT_EQ(o.message, "connect success");
    EXPECT_EQ(s->GetStatus(), NetStatus::Connected);
    EXPECT_EQ(familyOf(s->GetDescriptor()), c.family) << c.host;
    EXPECT_TRUE(log.has("DONE: connect success")) << log.all();
    EXPECT_EQ(echo(*s, "ping " + c.host), "ping " + c.host);
    for (int i = 0; i < 5; ++i) engine::Director::getInstance()->getScheduler()->update(0.2f);
    EXPECT_EQ(o.calls, 1) << "the watch stops at its first tick after the end";
  }
}

TEST_F(Socket, ARefusedConnectIsAFailureNotASuccess) {
  std::vector<std::string> hosts = {"127.0.0.1"};
  if (peer_.hasIPv6()) hosts.push_back("::1");
  for (const std::string& host : hosts) {
    Sock s;
    ConnectOutcome o;
    s->ConnectAsync(host, peer_.refusingPort(), 5, outcome(&o));
    ASSERT_TRUE(socketUntil(*s, [&] { return o.calls > 0; })) << host;
    EXPECT_FALSE(o.connected) << host;
    // 111 is ECONNREFUSED on Linux. The refusal can show at connect itself or later, when the
    // pending socket error is read, and the text differs by path.
    EXPECT_TRUE(o.message == "connect.getsockopt errcode=111" ||
                o.message == "connect failed,error code:111")
        << host << ": " << o.message;
    EXPECT_EQ(s->GetStatus(), NetStatus::ConnectFailed);
    EXPECT_EQ(s->GetDescriptor(), -1);
  }
}

TEST_F(Socket, ASilentServerTimesOutAndATimeOutOfZeroNeverDoes) {
  // The three attempts share one loop. INT32_MAX seconds make 2147483647000 ms, which would wrap
  // to -1000 in 32 bits and look long expired.
  Sock bounded, unbounded, longest;
  ConnectOutcome a, b, c;
  const auto start = Clock::now();
  bounded->ConnectAsync("127.0.0.1", peer_.silentPort(), 1, outcome(&a));
  unbounded->ConnectAsync("127.0.0.1", peer_.silentPort(), 0, outcome(&b));
  // Its milliseconds do not fit in 32 bits: it must not expire at once.
  longest->ConnectAsync("127.0.0.1", peer_.silentPort(), INT32_MAX, outcome(&c));
  auto both = [&] {
    bounded->Process();
    unbounded->Process();
    longest->Process();
    engine::Director::getInstance()->getScheduler()->update(0.016f);
  };
  while (a.calls == 0 && Clock::now() - start < std::chrono::seconds(4)) both();
  const auto waited = Clock::now() - start;
  ASSERT_EQ(a.calls, 1);
  EXPECT_FALSE(a.connected);
  EXPECT_EQ(a.message, "connect timeout");
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_EQ(bounded->GetStatus(), NetStatus::ConnectFailed);
  const auto more = Clock::now() + std::chrono::milliseconds(300);
  while (Clock::now() < more) both();
  EXPECT_EQ(b.calls, 0);
  EXPECT_EQ(unbounded->GetStatus(), NetStatus::Connecting);
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(longest->GetStatus(), NetStatus::Connecting);
}

TEST_F(Socket, AnAddressThatDoesNotConvertFailsTheConnect) {
  const char* bad[] = {"", "1.2.3", "1.2.3.4.5", "999.1.1.1", "::1::2", ":", "1:2:3:4:5:6:7:8:9"};
  for (const char* host : bad) {
    Sock s;
    // No Process follows: the address is judged inside Connect, so status and message are already
    // set when it returns.
    s->Connect(host, peer_.port());
    EXPECT_EQ(s->GetStatus(), NetStatus::ConnectFailed) << host;
    EXPECT_EQ(s->GetConnectMessage(), std::string("connect failed,bad address ") + host);
    EXPECT_EQ(s->GetDescriptor(), -1) << host;
  }
  Sock s;
  // Ports end at 65535; cut to 16 bits 70000 would quietly become 4464, so the number is refused
  // instead.
  s->Connect("127.0.0.1", 70000);
  EXPECT_EQ(s->GetStatus(), NetStatus::ConnectFailed);
  EXPECT_EQ(s->GetConnectMessage(), "connect failed,bad port 70000");
}

TEST_F(Socket, BytesGoBothWaysWithOrWithoutAReceiveThread) {
  for (bool thread : {false, true}) {
    Sock s;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
    if (thread) {
      EXPECT_TRUE(s->StartRecvThread());
      EXPECT_TRUE(s->StartRecvThread()) << "a second start finds the thread running";
      EXPECT_TRUE(s->IsRecvThreadRunning());
    }
    // Size 0 still sends a frame, with a header and no payload. Comparing lengths is enough here,
    // because echo has compared the bytes itself.
    for (int size : {0, 1, 1000, 40000})
      EXPECT_EQ(echo(*s, std::string(static_cast<size_t>(size), 'e')).size(),
                static_cast<size_t>(size))
          << size << (thread ? " with the thread" : "");
    EXPECT_TRUE(s->IsSent());
  }
}

TEST_F(Socket, APeerThatClosesIsANetErrorToldOnce) {
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_NO_FATAL_FAILURE(control(*s, "close"));
  ASSERT_TRUE(socketUntil(*s, [&] { return s->GetStatus() == NetStatus::NetError; }));
  EXPECT_EQ(s->GetLastErr(), "Recv disconnect");
  EXPECT_EQ(s->GetLastErr(), "") << "reading the error clears it";
  s->Disconnect();
  EXPECT_EQ(s->GetStatus(), NetStatus::Disconnected);
}

TEST_F(Socket, APeerThatStopsReadingNeverFreezesTheFrameLoopAndClosingStillCloses) {
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_NO_FATAL_FAILURE(control(*s, "stopreading"));
  // The condition is false on each call, so this pumps for 100 ms, time for the peer to get the
  // order and stop reading before the flood begins.
  socketUntil(
      *s, [] { return false; }, 100);
  // Far more than the kernel's buffers and the send buffer hold: sends go on
  // until the pipe has been full for a while.
  const std::string frame = ClientFrame(7, std::string(1273, 's'));
  Clock::duration slowest{};
  int refused = 0;
  // Moved forward by each accepted send. The loop ends once 300 ms pass with nothing accepted;
  // give_up bounds it to about 10 seconds if the buffers keep draining.
  auto fullSince = Clock::now();
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() - fullSince < std::chrono::milliseconds(300) && Clock::now() < give_up) {
    if (s->Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size())) ==
        0) {
      ++refused;
    } else {
      fullSince = Clock::now();
    }
    const auto t0 = Clock::now();
    s->Process();
    slowest = std::max(slowest, Clock::now() - t0);
  }
  EXPECT_GT(refused, 0) << "the send buffer fills up";
  EXPECT_EQ(s->GetStatus(), NetStatus::Connected) << "a full pipe is not an error";
  EXPECT_LT(slowest, std::chrono::milliseconds(250)) << "no step waits for the peer";
  EXPECT_FALSE(s->IsSent());

  s->Disconnect();
  EXPECT_EQ(s->GetStatus(), NetStatus::Closing);
  const auto start = Clock::now();
  ASSERT_TRUE(socketUntil(
      *s, [&] { return s->GetStatus() == NetStatus::Disconnected; },
      CSocket::kCloseLingerMs + 3000));
  // start is taken after Disconnect has begun the linger, so the measured time may come out a
  // little short; 100 ms are allowed for that.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(CSocket::kCloseLingerMs - 100))
      << "unsent bytes get their linger time";
  EXPECT_EQ(s->GetDescriptor(), -1);
}

TEST_F(Socket, SendingToAResetPeerIsAnErrorNotSIGPIPE) {
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_NO_FATAL_FAILURE(control(*s, "reset"));
  const std::string frame = ClientFrame(7, std::string(1000, 'p'));
  const auto end = Clock::now() + std::chrono::seconds(5);
  // One send may still succeed before the reset is noticed, so sending repeats until the status
  // changes or 5 seconds pass. By default SIGPIPE would end the whole test program here.
  while (s->GetStatus() == NetStatus::Connected && Clock::now() < end) {
    s->Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
    s->Process();
  }
  EXPECT_EQ(s->GetStatus(), NetStatus::NetError);
  const std::string why = s->GetLastErr();
  // 104 is ECONNRESET and 32 is EPIPE on Linux. Whether receiving or sending meets the reset first
  // is a matter of timing, so any of the four texts will do.
  EXPECT_TRUE(why == "Recv error (104)" || why == "Send error (32)" || why == "Send error (104)" ||
              why == "Recv disconnect")
      << why;
}

TEST_F(Socket, DescriptorsAbove1024Work) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // A process may raise its soft limit up to the hard one. 1200 leaves room above the 1100
  // descriptors filled below.
  if (lim.rlim_cur < 1200) {
    if (lim.rlim_max < 1200) GTEST_SKIP() << "the hard descriptor limit is below 1200";
    lim.rlim_cur = 1200;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
  }
  std::vector<int> filler;
  // open returns the lowest free number, so filling the low ones pushes the socket's descriptor
  // past 1024, the size of the fd_set that select uses.
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < 1100;
       fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
    filler.push_back(fd);
  {
    Sock s;
    ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
    EXPECT_GE(s->GetDescriptor(), 1024);
    EXPECT_EQ(echo(*s, "high"), "high");
  }
  for (int fd : filler) ::close(fd);
}

TEST_F(Socket, ConnectingAgainStopsTheReceiveThreadFirst) {
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_TRUE(s->StartRecvThread());
  s->Connect("127.0.0.1", peer_.port());
  // Connect has to stop the thread before it returns; a thread left over would read from the new
  // connection or a closed descriptor.
  EXPECT_FALSE(s->IsRecvThreadRunning());
  ASSERT_TRUE(socketUntil(*s, [&] { return s->GetIsConnected(); }));
  EXPECT_EQ(echo(*s, "again"), "again");
  EXPECT_EQ(peer_.stats().connections, 2);
}

TEST_F(Socket, AReceiveThreadStartedEarlyWaitsForTheConnectAndOneThatEndedCanBeStartedAgain) {
  {
    Sock s;
    ConnectOutcome o;
    s->ConnectAsync("127.0.0.1", peer_.refusingPort(), 5, outcome(&o));
    // Started while the connect is still pending. A thread that received at once would fail with
    // an error of its own and hide the refusal.
    ASSERT_TRUE(s->StartRecvThread());
    ASSERT_TRUE(socketUntil(*s, [&] { return o.calls > 0; }));
    EXPECT_EQ(s->GetStatus(), NetStatus::ConnectFailed) << "not a receive error";
  }
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_TRUE(s->StartRecvThread());
  ASSERT_NO_FATAL_FAILURE(control(*s, "close"));
  ASSERT_TRUE(socketUntil(*s, [&] { return !s->IsRecvThreadRunning(); }));
  EXPECT_EQ(s->GetStatus(), NetStatus::NetError);
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  EXPECT_TRUE(s->StartRecvThread());
  EXPECT_TRUE(s->IsRecvThreadRunning()) << "a thread that ended is not taken for a running one";
  EXPECT_EQ(echo(*s, "again"), "again");
}

TEST_F(Socket, DisconnectWithUnreadBytesStillCloses) {
  Sock s;
  ASSERT_NO_FATAL_FAILURE(connectToPeer(s));
  ASSERT_NO_FATAL_FAILURE(control(*s, "fill 5 100"));
  ASSERT_TRUE(socketUntil(*s, [&] { return s->Size() > 0; }));
  s->Disconnect();
  // Closing is entered even with the control frame long sent; one Process finishes it and drops
  // the unread bytes.
  EXPECT_EQ(s->GetStatus(), NetStatus::Closing);
  s->Process();
  EXPECT_EQ(s->GetStatus(), NetStatus::Disconnected);
  EXPECT_EQ(s->Size(), 0);
}

TEST_F(Socket, DisconnectWhileConnectingEndsTheAttemptAndCallsBackOnce) {
  Sock s;
  ConnectOutcome o;
  // With a time-out of 0 the attempt cannot expire, and the silent port does not answer, so
  // Disconnect is what ends it.
  s->ConnectAsync("127.0.0.1", peer_.silentPort(), 0, outcome(&o));
  s->Process();
  ASSERT_EQ(s->GetStatus(), NetStatus::Connecting);
  s->Disconnect();
  ASSERT_TRUE(socketUntil(
      *s, [&] { return o.calls > 0; }, 2000));
  EXPECT_FALSE(o.connected);
  EXPECT_EQ(o.message, "connect cancelled");
  EXPECT_EQ(s->GetStatus(), NetStatus::Disconnected);
  socketUntil(
      *s, [] { return false; }, 300);
  EXPECT_EQ(o.calls, 1);
}

TEST_F(Socket, ACallbackMayConnectAgain) {
  Sock s;
  ConnectOutcome second;
  struct Again : ConnectCallback {
    CSocket* socket;
    uint16_t port;
    ConnectOutcome* next;
    int calls = 0;
    void call(bool, const std::string&) override {
      ++calls;
      // ConnectAsync is called from inside the callback of the attempt that just failed, so the
      // socket has to take a new callback and start a new watch while the old callback is still on
      // the call stack.
      socket->ConnectAsync("127.0.0.1", port, 5, std::make_unique<OutcomeCallback>(next));
    }
  };
  auto again = std::make_unique<Again>();
  // A raw pointer is kept to fill in the fields before the move. Afterwards the socket owns the
  // object and may destroy it, so first is not used again.
  Again* first = again.get();
  first->socket = &*s;
  first->port = peer_.port();
  first->next = &second;
  s->ConnectAsync("127.0.0.1", peer_.refusingPort(), 5, std::move(again));
  ASSERT_TRUE(socketUntil(*s, [&] { return second.calls > 0; }));
  EXPECT_TRUE(second.connected) << second.message;
  EXPECT_EQ(s->GetStatus(), NetStatus::Connected);
}

TEST(NetFunctions, NamesResolveLocallyAndTheClockWraps) {
  EXPECT_EQ(NET_GetHostByName("localhost", ""), "127.0.0.1");
  EXPECT_EQ(NET_GetHostByName("127.0.0.1", "80"), "127.0.0.1");
  EXPECT_TRUE(IsNumericHost("10.0.0.1"));
  EXPECT_TRUE(IsNumericHost("::1"));
  EXPECT_TRUE(IsNumericHost(""));
  EXPECT_FALSE(IsNumericHost("example.org"));
  EXPECT_FALSE(IsNumericHost("fe80::1%lo"));
  const uint32_t a = GetMilliseconds();
  // Unsigned subtraction stays right across the wrap: 5 - 0xFFFFFFFB gives 10.
  EXPECT_LE(static_cast<uint32_t>(GetMilliseconds() - a), 1000u);
  EXPECT_EQ(NET_Initialize(), 0);
}

TEST(NetFunctions, DatagramsGoOutWholeAndComeBackInOneOrSeveralReceives) {
  int a = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int b = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel choose a free one; getsockname then reads it back into to, which is
  // the address the sends use.
  ASSERT_EQ(::bind(b, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  socklen_t len = sizeof to;
  getsockname(b, reinterpret_cast<sockaddr*>(&to), &len);
  // 200 ms per receive, so that reads with nothing to fetch end and the test does not hang.
  timeval wait{0, 200000};
  setsockopt(b, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  EXPECT_EQ(WriteTo(a, "hello", 5, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  EXPECT_EQ(WriteTo(a, "world", 5, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
  char buf[16] = {};
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // Asks for exactly 5: a UDP receive takes one datagram and discards what does not fit in the
  // buffer.
  EXPECT_EQ(ReadFrom(b, buf, 5, reinterpret_cast<sockaddr*>(&from), &fromLength, true), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(ReadFromForUDP(b, buf, 16, reinterpret_cast<sockaddr*>(&from), &fromLength, false), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  // Nothing more comes: three empty receives, then what arrived (nothing).
  EXPECT_EQ(ReadFrom(b, buf, 8, reinterpret_cast<sockaddr*>(&from), &fromLength, false), 0);
  EXPECT_EQ(ReadFrom(b, buf, 0, nullptr, nullptr, false), 0);
  EXPECT_EQ(WriteTo(-1, "x", 1, reinterpret_cast<sockaddr*>(&to), sizeof to), -1);
  ::close(a);
  ::close(b);
}

TEST(NetFunctions, TheHardwareAddressIsTwelveHexDigitsOrNothingAndCleanupIsLogged) {
  const std::string mac = NET_GetMACAddress();
  // Empty is accepted because a machine may have no hardware address to offer. Otherwise it is 6
  // bytes as lower-case hex without separators.
  EXPECT_TRUE(mac.empty() ||
              (mac.size() == 12 && mac.find_first_not_of("0123456789abcdef") == std::string::npos))
      << mac;
  nettest::LogCapture log;
  NET_Shutdown();
  EXPECT_TRUE(log.has("Engine: net cleanup"));
}

TEST(NetFunctions, TheLocalAddressComesFromTheHostOnceUntilCleared) {
  static int asked = 0;
  HostCalls host;
  host.getWifiIPAddress = [] {
    ++asked;
    return std::string("192.168.7.7");
  };
  HostSeam::set(host);
  NET_ClearLocalIPCache();
  EXPECT_EQ(NET_GetLocalIP(), "192.168.7.7");
  EXPECT_EQ(NET_GetLocalIP(), "192.168.7.7");
  EXPECT_EQ(asked, 1);
  NET_ClearLocalIPCache();
  EXPECT_EQ(NET_GetLocalIP(), "192.168.7.7");
  EXPECT_EQ(asked, 2);
  HostSeam::reset();
  NET_ClearLocalIPCache();
}
