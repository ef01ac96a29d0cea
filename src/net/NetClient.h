// CNetClient: packets over a CSocket, delivered a bounded number per frame.
//
// Outgoing, a payload written by the client's writer is framed and queued on
// the socket. Incoming, frames are cut out of the receive ring (FrameReader),
// inflated when flagged, and handed to the listener one by one: at most
// 10..30 per frame (one more per 25,000 bytes waiting), deferred ones first.
// While paused, every arriving packet is offered to the pause handler; what
// it does not take waits in the deferred queue. The client also records
// packets to a file and replays such a file (RecordFile.h).
//
// What it does beyond the plain description of the protocol:
// - A length field below 3 or above 40,961 cannot be cut around: the frame
//   is refused with an error-log line and the connection reported broken
//   ("OnError"), the ring's bytes dropped.
// - Frames that arrived before the connection broke (a server's last words
//   before it closes) are delivered first; the error is reported once no
//   whole frame is left.
// - A replay file's records are kept up to the first cut-off or impossible
//   one, which stops reading with a log line.
//
// The script side is the listener (src/net/bind/ENet.cpp); the model never
// calls the interpreter. Everything here runs on the frame-loop thread.
// Listener calls may call back into the client (pause, read the current
// packet, record, send, disconnect, destroy).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "src/net/Frames.h"
#include "src/net/PacketCodec.h"
#include "src/net/Socket.h"

namespace rpgcore {

// What the client tells its owner.
class NetClientListener {
 public:
  virtual ~NetClientListener() = default;
  // "OnServerProtocol": a packet is current for the call.
  virtual void onServerProtocol(int command) = 0;
  // "OnPauseServerProtocol": true consumes the packet, false defers it.
  virtual bool onPauseServerProtocol(int command) = 0;
  // "OnConnectFail" / "OnError": every frame while the status stays so.
  virtual void onConnectFail() = 0;
  virtual void onError() = 0;
};

class CNetClient {
 public:
  static constexpr int kMinBudget = 10;
  static constexpr int kMaxBudget = 30;
  static constexpr int kBytesPerExtraPacket = 25000;

  explicit CNetClient(NetClientListener* listener);
  virtual ~CNetClient();
  CNetClient(const CNetClient&) = delete;
  CNetClient& operator=(const CNetClient&) = delete;

  // The per-frame step: replay, connection progress, sending, delivery.
  void ProcessServerPacket();
  // The number of packets one step delivers with `buffered` bytes waiting.
  static int Budget(int buffered);

  // --- sending: write the payload with Writer(), then SendWritten.
  // The writer, reset, over the payload area (kMaxPayload bytes).
  CPacketPush& Writer();
  // Frames what the writer holds for command and queues it: the frame
  // length, 0 when the send buffer had no room, -1 when the payload is empty.
  int SendWritten(int command);
  // The payload of the last frame SendWritten made ("" before any).
  std::string LastSentPayload() const;

  // --- the packet being delivered (only inside the listener's calls).
  const PacketView* CurrentPacket() const { return current_; }

  // --- connection
  CSocket* GetSocket() const { return socket_; }
  bool StartRecvThread() { return socket_->StartRecvThread(); }
  void IgnoreAllPacket();
  void SetPause(bool paused) { paused_ = paused; }
  bool IsPause() const { return paused_; }
  // Ends the client for its owner: no listener call afterwards, the socket
  // no longer alive, its receive thread stopped, its callback dropped, the
  // cached local IP forgotten.
  void Destroy();

  // --- recording and replay. Names become paths under the work folder
  // (RecordPath).
  bool CreateRecFile(const std::string& name, int header);
  // Appends the current packet, when recording, no replay is pending and a
  // packet is current.
  void WriteRecFile();
  void StopRecord();
  // Loads a record file for the next step: its header value, or -1.
  int Replay(const std::string& name);
  bool IsReplayPending() const { return replayPending_; }
  const std::string& RecordFilePath() const { return recordPath_; }
  // Where a record file name is written and read: an absolute name as it
  // is; a relative one where the file utilities find it on disk, else under
  // the writable folder.
  static std::string RecordPath(const std::string& name);

 private:
  enum class Read { Packet, NeedMore, Dropped, Broken };
  class RingSource;

  Read ReadCmd();
  void OnServerProtocol();
  void OnPauseServerProtocol();
  void Error();
  void deliverReplay();

  NetClientListener* listener_;          // not owned; null after Destroy
  const PacketView* current_ = nullptr;  // &currentView_ while one is delivered
  PacketView currentView_;
  std::unique_ptr<CPacketPush> writer_;
  std::unique_ptr<uint8_t[]> payloadArea_;
  std::unique_ptr<CClientPacket> lastSent_;
  std::deque<std::unique_ptr<CServerPacket>> deferred_;
  CSocket* socket_;  // owned through its reference count
  FrameReader frames_;
  bool paused_ = false;
  std::string recordPath_;
  bool recording_ = true;  // harmless while the path is empty
  std::deque<std::unique_ptr<CServerPacket>> replay_;
  bool replayPending_ = false;
  bool replaying_ = false;  // replayed packets are being delivered
  bool inStep_ = false;     // inside ProcessServerPacket
  uint64_t streamId_ = 0;   // the socket stream the frame reader is cutting
};

}  // namespace rpgcore
