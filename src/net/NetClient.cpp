// Packets over the socket: framing, per-frame delivery, pause, recording and replay.
#include "src/net/NetClient.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "src/net/NetFunctions.h"
#include "src/net/RecordFile.h"

namespace rpgcore {

// The socket's receive ring as the frame reader's source, locked once for
// the header and the body of a frame.
class CNetClient::RingSource : public ByteSource {
 public:
  // The ring access lives as long as this object, so the header and body reads of one next() call
  // see the same ring state.
  explicit RingSource(CSocket* socket) : ring_(*socket) {}
  bool take(int n, uint8_t* dst) override { return ring_.Read(n, dst) != nullptr; }

 private:
  CSocket::RingAccess ring_;
};

CNetClient::CNetClient(NetClientListener* listener)
    : listener_(listener),
      writer_(new CPacketPush()),
      payloadArea_(new uint8_t[kMaxPayload]),
      socket_(new CSocket()) {
  writer_->Attach(payloadArea_.get(), kMaxPayload);
}

CNetClient::~CNetClient() {
  current_ = nullptr;
  deferred_.clear();
  replay_.clear();
  // A connect still being watched ends at its next tick, without a call.
  socket_->SetAlive(false);
  socket_->SetConnecting(false);
  // The socket is reference counted, so the client gives up its reference here instead of deleting
  // it; other holders may keep it alive.
  socket_->release();
}

int CNetClient::Budget(int buffered) {
  // The division rounds down before clamping: up to 274,999 bytes give 10 packets, 275,000 give
  // 11, and 750,000 or more give 30.
  return std::clamp(buffered / kBytesPerExtraPacket, kMinBudget, kMaxBudget);
}

// ------------------------------------------------------------------ reading

CNetClient::Read CNetClient::ReadCmd() {
  // A new connection starts a new stream: a header read from the old one is void.
  if (socket_->GetStreamId() != streamId_) {
    frames_.reset();
    streamId_ = socket_->GetStreamId();
  }
  FrameReader::Result result;
  {
    // The inner scope ends the ring access before the result is handled, so it is not held while
    // the connection is broken or a listener runs.
    RingSource source(socket_);
    result = frames_.next(source);
  }
  switch (result) {
    case FrameReader::Result::Packet:
      // Delivered in place: the payload stays in the reader's area.
      currentView_ = {frames_.command(), frames_.payload(), frames_.payloadLength()};
      // The view points into memory the next frame overwrites, so each packet must be delivered or
      // copied before ReadCmd is called again.
      current_ = &currentView_;
      return Read::Packet;
    case FrameReader::Result::NeedMore:
      return Read::NeedMore;
    case FrameReader::Result::Dropped:
      return Read::Dropped;
    case FrameReader::Result::Broken: {
      const std::string length = std::to_string(frames_.brokenLength());
      socket_->BreakConnection("Recv bad frame length (" + length + ")",
                               "Socket::Recv bad frame length (" + length +
                                   "): a frame holds 3 to 40961 bytes after its length");
      // Takes over the id the socket has after the break, so the next ReadCmd does not mistake a
      // change made by the break for a new stream.
      streamId_ = socket_->GetStreamId();
      return Read::Broken;
    }
  }
  return Read::NeedMore;
}

void CNetClient::OnServerProtocol() {
  if (current_ && listener_) listener_->onServerProtocol(current_->command);
  current_ = nullptr;
}

void CNetClient::OnPauseServerProtocol() {
  if (!current_) return;
  const bool consumed = listener_ && listener_->onPauseServerProtocol(current_->command);
  // The handler may have called IgnoreAllPacket, which clears current_; the packet is then
  // discarded too, not deferred. Otherwise its bytes are copied, because the view's memory is
  // reused by the next frame.
  if (!consumed && current_) {
    auto packet = std::make_unique<CServerPacket>();
    packet->command = current_->command;
    packet->length = current_->length;
    packet->payload = current_->bytes();
    deferred_.push_back(std::move(packet));
  }
  current_ = nullptr;
}

void CNetClient::Error() {
  if (listener_) listener_->onError();
}

void CNetClient::deliverReplay() {
  // Taken out first: a handler may load another file for the next step.
  std::deque<std::unique_ptr<CServerPacket>> packets;
  packets.swap(replay_);
  // Cleared before the loop, so that a handler calling Replay can set it again and have the new
  // file played in the next step.
  replayPending_ = false;
  // While this is set WriteRecFile does nothing, which keeps replayed packets from being appended
  // to a recording.
  replaying_ = true;
  // The whole file is delivered in one step: neither the budget nor the pause flag applies here.
  // If a handler calls Destroy, listener_ becomes null and the remaining packets are discarded.
  for (auto& p : packets) {
    if (!listener_) break;
    currentView_ = p->view();
    current_ = &currentView_;
    OnServerProtocol();
  }
  replaying_ = false;
}

void CNetClient::ProcessServerPacket() {
  if (inStep_) return;  // a handler that steps the client again gets nothing
  inStep_ = true;
  // Clears the flag on every way out of the step, including the early returns below; a flag left
  // set would stop all later steps.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inStep_};

  // Runs before the socket is looked at, so a replay plays with no connection at all.
  if (replayPending_) deliverReplay();
  bool draining = false;
  switch (socket_->Process()) {
    case NetStatus::Connected:
      break;
    case NetStatus::ConnectFailed:
      if (listener_) listener_->onConnectFail();
      return;
    case NetStatus::NetError:
      // What arrived before the break is delivered before the break is told.
      if (socket_->Size() == 0 && deferred_.empty()) {
        Error();
        return;
      }
      draining = true;
      break;
    default:
      return;
  }

  // Fixed once from the bytes waiting at the start; deferred packets, new packets and dropped
  // frames all draw on this one count.
  const int budget = Budget(socket_->Size());
  int delivered = 0;
  while (!deferred_.empty() && !paused_ && delivered < budget && listener_) {
    std::unique_ptr<CServerPacket> packet = std::move(deferred_.front());
    // The packet leaves the queue before its handler runs, so a handler that empties the queue
    // through IgnoreAllPacket does not free the bytes being read.
    deferred_.pop_front();
    currentView_ = packet->view();
    current_ = &currentView_;
    OnServerProtocol();
    ++delivered;
  }
  // Starts as Packet so that a step whose budget went entirely on deferred packets reports no
  // error below: the ring has not been checked yet.
  Read last = Read::Packet;
  while (!paused_ && delivered < budget && listener_) {
    last = ReadCmd();
    if (last == Read::Packet) OnServerProtocol();
    if (last != Read::Packet && last != Read::Dropped) break;
    ++delivered;
  }
  if (paused_) {
    // Also entered when a handler above paused the client in mid-step. There is no budget here:
    // frames are taken until no whole one is left, the stream breaks, or a handler resumes or
    // destroys the client. After a resume, the rest waits for the next step.
    while (paused_ && listener_) {
      last = ReadCmd();
      if (last == Read::Packet) {
        OnPauseServerProtocol();
      } else if (last != Read::Dropped) {
        break;
      }
    }
  }
  // If the budget ran out first, last is Packet or Dropped and the error waits for a later step.
  // The status is asked again because a handler may have changed the connection meanwhile.
  if (draining && (last == Read::NeedMore || last == Read::Broken) &&
      socket_->GetStatus() == NetStatus::NetError)
    Error();
}

// ------------------------------------------------------------------ sending

CPacketPush& CNetClient::Writer() {
  // The writer and its payload area are shared by all sends, so a payload begun earlier and not
  // yet sent is lost here.
  writer_->Init();
  return *writer_;
}

int CNetClient::SendWritten(int command) {
  const int length = writer_->GetLength();
  if (length <= 0) return -1;
  // Kept whatever Send returns, so LastSentPayload also shows a frame that found no room in the
  // send buffer.
  lastSent_ = std::make_unique<CClientPacket>(command, payloadArea_.get(), length);
  int frameLength = 0;
  const uint8_t* frame = lastSent_->getPacketData(&frameLength);
  return socket_->Send(frame, frameLength);
}

std::string CNetClient::LastSentPayload() const {
  if (!lastSent_) return "";
  int length = 0;
  const uint8_t* frame = lastSent_->getPacketData(&length);
  // A 20-byte frame has 7 header bytes, so this returns the 13 bytes from offset 7 on.
  return std::string(reinterpret_cast<const char*>(frame) + kClientHeaderSize,
                     static_cast<size_t>(length - kClientHeaderSize));
}

// ------------------------------------------------------------------ connection

void CNetClient::IgnoreAllPacket() {
  socket_->IgnoreAllPacket();
  // When called from a handler, this also leaves WriteRecFile with no packet to append.
  current_ = nullptr;
  deferred_.clear();
}

void CNetClient::Destroy() {
  // Cleared first: the delivery loops test listener_ before each packet, so a Destroy from inside
  // a handler ends them when that handler returns. The socket reference itself is kept until the
  // destructor.
  listener_ = nullptr;
  socket_->SetAlive(false);
  socket_->StopRecvThread();
  socket_->ClearConnectCallback();
  NET_ClearLocalIPCache();
}

// ------------------------------------------------------------------ recording

std::string CNetClient::RecordPath(const std::string& name) {
  if (name.empty()) return "";
  if (engine::FileUtils::isAbsolutePath(name)) return name;
  engine::FileUtils* files = engine::FileUtils::getInstance();
  // A relative name that already exists in a searched folder resolves to that file, so recording
  // and replay agree on it; only a name not found falls through to the writable folder.
  const std::string found = files->fullPathForFilename(name);
  if (engine::FileUtils::isAbsolutePath(found)) return found;
  return files->getWritablePath() + name;
}

bool CNetClient::CreateRecFile(const std::string& name, int header) {
  const std::string path = RecordPath(name);
  if (path.empty() || !CreateRecordFile(path, header)) {
    // Neither recordPath_ nor recording_ has been touched yet, so a recording already under way
    // continues after a failed call.
    engine::logError("ERROR: CreateRecFile cannot create %s",
                     path.empty() ? name.c_str() : path.c_str());
    return false;
  }
  recordPath_ = path;
  recording_ = true;
  return true;
}

void CNetClient::WriteRecFile() {
  // Live packets are skipped as well while a loaded replay waits for its step. Since recording_
  // starts out true, the empty path is what keeps a new client from writing.
  if (!recording_ || recordPath_.empty() || replayPending_ || replaying_ || !current_) return;
  if (!AppendRecord(recordPath_, current_->command, current_->data,
                    static_cast<size_t>(current_->length)))
    engine::logError("ERROR: WriteRecFile cannot append to %s", recordPath_.c_str());
}

void CNetClient::StopRecord() {
  if (!recording_) return;
  recording_ = false;
  recordPath_.clear();
}

int CNetClient::Replay(const std::string& name) {
  const std::string path = RecordPath(name);
  RecordFile file;
  std::string why;
  if (path.empty() || !ReadRecordFile(path, &file, &why)) {
    // Compared with the exact text ReadRecordFile puts in why; rewording it there would change
    // which line is logged here.
    if (why == "not a record file") {
      engine::logError("ERROR: ReplayFile a bad file");
    } else {
      engine::logError("ERROR: ReplayFile cannot read %s",
                       path.empty() ? name.c_str() : path.c_str());
    }
    return -1;
  }
  if (file.end != RecordFile::End::Complete)
    engine::logError(
        "ERROR: ReplayFile %s stops at byte %zu: %s; the %zu records before it are kept",
        path.c_str(), file.endOffset, RecordEndText(file.end), file.records.size());
  for (RecordedPacket& r : file.records) {
    auto packet = std::make_unique<CServerPacket>();
    packet->command = r.command;
    // The length must be read before the payload is moved out on the next line.
    packet->length = static_cast<int>(r.payload.size());
    packet->payload = std::move(r.payload);
    // Appended to what is already waiting, so two Replay calls before the next step play both
    // files in order.
    replay_.push_back(std::move(packet));
  }
  engine::log("Record packet num:%d", static_cast<int>(file.records.size()));
  replayPending_ = true;
  return file.header;
}

}  // namespace rpgcore
