// CSocket: one TCP connection to the game server.
//
// It resolves the server, connects without blocking the frame loop, moves
// outgoing bytes from the send buffer to the socket and incoming bytes into
// the receive ring (on the frame-loop thread, or on a receive thread of its
// own), and reports outcomes as a status, a message text and a connect
// callback. It knows nothing of packets (NetClient.h cuts them).
//
// What it does beyond the plain description of a socket:
// - A connect's outcome is read from the socket error once the socket is
//   ready, so a refused connect is a failure, never a success.
// - Sends never block or spin: what the kernel does not take now waits in
//   the send buffer for the next frame, so a peer that stops reading never
//   freezes the frame loop; a closed peer is an error, never SIGPIPE.
// - A closing socket closes once its output is out or after kCloseLingerMs,
//   whatever the receive ring still holds.
// - No socket is -1; readiness comes from poll() or from the non-blocking
//   call itself (the receive), never select(), so any descriptor works.
// - A host name given to ConnectAsync is resolved on a short-lived thread;
//   the frame-loop thread picks the answer up at its next step and the
//   connect goes on there, so the resolver never blocks a frame. Nothing
//   engine-owned crosses threads: the answer waits in a small shared state
//   that outlives whichever side goes first.
// - Time-outs run on a 64-bit monotonic clock.
//
// Threads and locks: the frame-loop thread does everything but the receive
// thread's _Recv. _Recv holds the socket lock and inside it the ring lock;
// the frame-loop thread takes the socket lock around sends and socket changes
// and the ring lock around reads of the ring: always socket lock, then ring
// lock. The receive thread is never joined while the socket lock is held.
// Status, alive and the stop request are atomics. The connect callback is
// made, called and dropped on the frame-loop thread only.
//
// Ownership: reference counted (engine::Ref). While an asynchronous connect
// is watched, the watch holds one reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Ref.h"
#include "src/net/NetBuffer.h"

namespace engine {
class Scheduler;
}

namespace rpgcore {

enum class NetStatus : int {
  Connected = 0,      // data flows
  Connecting = 1,     // a non-blocking connect (or its name resolution) is in progress
  Disconnected = 2,   // no connection (initial state)
  ConnectFailed = 3,  // resolving, socket set-up or connecting failed
  Closing = 4,        // a disconnect was asked for; output is flushed, then the socket closes
  NetError = 5,       // the connection broke while connected
};

// Told once when an asynchronous connect ends, on the frame-loop thread.
class ConnectCallback {
 public:
  virtual ~ConnectCallback() = default;
  virtual void call(bool connected, const std::string& message) = 0;
};

class CSocket : public engine::Ref {
 public:
  static constexpr uint32_t kSendBufferSize = 0x80000;
  static constexpr uint32_t kRecvRingSize = 0x120000;
  static constexpr int kSocketReceiveBuffer = 40960;  // SO_RCVBUF
  static constexpr int kCloseLingerMs = 3000;
  static constexpr float kConnectWatchInterval = 0.1f;

  CSocket();
  ~CSocket() override;

  // Closes any socket, empties both buffers and connects to host:port. A
  // numeric host (digits, '.' and ':' only) is used as is, a name resolved
  // here. Ends Connected, Connecting or ConnectFailed with the connect message.
  void Connect(const std::string& host, uint32_t port);
  // Connects and watches the outcome every 0.1 s on the scheduler; the
  // callback (may be null) hears it once. timeoutSeconds <= 0: no time-out.
  void ConnectAsync(const std::string& host, uint32_t port, int timeoutSeconds,
                    std::unique_ptr<ConnectCallback> callback);
  // One tick of the watch: once the connect has ended, stops the watch and
  // calls back (when alive).
  void WaitConnectDone();
  // The per-frame step: connection progress, sending, receiving (without a
  // receive thread), closing. The status after the work.
  NetStatus Process();

  // Queues length bytes: length, or 0 when the send buffer has no
  // contiguous room for them (nothing is queued).
  int Send(const uint8_t* bytes, int length);
  bool IsSent() const { return sendBuffer_.Size() == 0; }
  // Bytes waiting in the receive ring.
  int Size();
  // Copies length bytes out of the ring: dst, or null when fewer are there.
  uint8_t* Read(int length, uint8_t* dst);

  // The receive ring held for several reads in a row (a frame's header and
  // body): one lock for all of them. Frame-loop thread; hold it briefly and
  // never across a script call or a join of the receive thread.
  class RingAccess {
   public:
    explicit RingAccess(CSocket& socket) : socket_(socket), lock_(socket.ringLock_) {}
    uint8_t* Read(int length, uint8_t* dst) { return socket_.recvRing_.Read(length, dst); }

   private:
    CSocket& socket_;
    std::lock_guard<std::recursive_mutex> lock_;
  };

  // True when a receive thread runs afterwards (at once when one runs).
  bool StartRecvThread();
  // Asks the receive thread to end and joins it.
  void StopRecvThread();
  bool IsRecvThreadRunning() const { return threadRunning_.load(); }

  void Disconnect();
  // Flushes what can go now and throws away what the socket has received
  // (not what the ring holds).
  void IgnoreAllPacket();
  // The last receive or send failure; cleared by the call.
  std::string GetLastErr();
  NetStatus GetStatus() const { return static_cast<NetStatus>(status_.load()); }
  bool GetIsConnected() const { return GetStatus() == NetStatus::Connected; }
  bool GetIsConnecting() const { return connecting_; }
  const std::string& GetConnectMessage() const { return connectMessage_; }

  // One receive step: 0 nothing to report, 1 an error was reported, -1 the
  // connection is gone.
  int _Recv();
  // The stream cannot be cut any more (a frame the client refuses): the
  // connection is reported broken with lastError and the error-log line, as
  // a receive failure would be, and the ring's bytes are dropped.
  void BreakConnection(const std::string& lastError, const std::string& logLine);

  // Cleared when the owning client goes: no callback is made afterwards.
  void SetAlive(bool alive) { alive_ = alive; }
  bool IsAlive() const { return alive_.load(); }
  // Ends the watch of an asynchronous connect at its next tick, without a call.
  void SetConnecting(bool connecting) { connecting_ = connecting; }
  void ClearConnectCallback();
  // Changes whenever the receive ring starts a new stream (a connect, a
  // reset, a broken stream): a frame cut half-way belongs to the old one.
  uint64_t GetStreamId() const { return streamId_.load(); }
  // The descriptor, -1 when there is none (for tests and tools).
  int GetDescriptor() const { return sock_; }

 private:
  class ConnectWatch;
  struct Resolve;
  friend class ConnectWatch;
  friend void RecvThreadMain(CSocket* socket);

  void closeSocket();
  void resetBuffers();
  void failConnect(const std::string& message);
  void connectAddress(const std::string& address, uint32_t port);
  bool resolveAnswered(std::string* address);
  void _Connecting();
  void _Send();
  void setNetError(const std::string& lastError, const std::string& logLine);
  void closingStep();
  void startWatch();
  void stopWatch();

  std::atomic<int> status_{static_cast<int>(NetStatus::Disconnected)};
  int sock_ = -1;
  std::thread thread_;
  std::atomic<bool> threadRunning_{false};
  CSendBuffer sendBuffer_{kSendBufferSize};
  CNetBuffer recvRing_{kRecvRingSize};
  std::unique_ptr<uint8_t[]> sendScratch_;
  std::string host_;
  uint32_t port_ = 0;
  int connectTimeout_ = 0;
  uint32_t connectStart_ = 0;     // GetMilliseconds() when the asynchronous connect began
  int64_t connectStartMono_ = 0;  // the same moment on the monotonic clock
  int64_t closingSince_ = 0;
  std::string connectMessage_;
  std::string lastError_;
  std::recursive_mutex socketLock_;
  std::recursive_mutex ringLock_;
  std::unique_ptr<ConnectCallback> callback_;
  uint64_t callbackGeneration_ = 0;  // changes whenever the callback is set or dropped
  std::atomic<bool> alive_{true};
  std::atomic<bool> stopRequest_{false};
  bool connecting_ = false;
  std::shared_ptr<Resolve> resolve_;  // the name being resolved, or null
  std::atomic<uint64_t> streamId_{0};
  ConnectWatch* watch_ = nullptr;
  engine::Scheduler* watchScheduler_ = nullptr;
};

// The receive thread's loop (see StartRecvThread).
void RecvThreadMain(CSocket* socket);

// Whether host is used without resolution: digits, '.' and ':' only.
bool IsNumericHost(const std::string& host);

}  // namespace rpgcore
