// The TCP connection: connecting, the receive thread, sending and closing.
#include "src/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "src/net/NetFunctions.h"

namespace rpgcore {

namespace {

constexpr int kIgnoreChunk = 1024;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// poll() on one descriptor with a zero time-out, retried while interrupted:
// the ready events, 0 for none, -1 with errno set.
int pollNow(int fd, short events) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = ::poll(&p, 1, 0);
    if (r >= 0) return r == 0 ? 0 : (p.revents ? p.revents : 0);
    if (errno != EINTR) return -1;
  }
}

std::string textOf(const char* fmt, int value) {
  char text[128];
  std::snprintf(text, sizeof text, fmt, value);
  return text;
}

}  // namespace

bool IsNumericHost(const std::string& host) {
  for (char c : host)
    if (!((c >= '0' && c <= '9') || c == '.' || c == ':')) return false;
  return true;
}

// ------------------------------------------------------------------ the watch

// The 0.1 s tick that waits for an asynchronous connect to end. It holds one
// reference to its socket while it is scheduled, however it is let go.
class CSocket::ConnectWatch : public engine::Timer {
 public:
  explicit ConnectWatch(CSocket* socket) : socket_(socket) { socket_->retain(); }
  void trigger(float) override {
    if (!socket_) return;
    CSocket* s = socket_;
    s->retain();  // the tick may end the watch, and with it the watch's reference
    s->WaitConnectDone();
    s->release();
  }
  void onUnscheduled() override {
    CSocket* s = socket_;
    socket_ = nullptr;
    if (!s) return;
    if (s->watch_ == this) {
      s->watch_ = nullptr;
      s->watchScheduler_ = nullptr;
    }
    s->release();
  }

 private:
  CSocket* socket_;
};

// A name being resolved: the resolver thread fills it in, the frame-loop
// thread takes the answer. Shared, so either side may go first.
struct CSocket::Resolve {
  std::mutex mutex;
  bool done = false;
  std::string address;  // "" when resolution failed
};

// ------------------------------------------------------------------ life

CSocket::CSocket() : sendScratch_(new uint8_t[kSendBufferSize]) {}

CSocket::~CSocket() {
  StopRecvThread();
  ClearConnectCallback();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  closeSocket();
}

void CSocket::closeSocket() {
  if (sock_ < 0) return;
  while (::close(sock_) != 0 && errno == EINTR) {
  }
  sock_ = -1;
}

void CSocket::resetBuffers() {
  std::lock_guard<std::recursive_mutex> ring(ringLock_);
  sendBuffer_.Init();
  recvRing_.Init();
  ++streamId_;
}

void CSocket::ClearConnectCallback() {
  callback_.reset();
  ++callbackGeneration_;
}

// ------------------------------------------------------------------ connecting

void CSocket::failConnect(const std::string& message) {
  closeSocket();
  status_ = static_cast<int>(NetStatus::ConnectFailed);
  connectMessage_ = message;
  connecting_ = false;
  resolve_.reset();
}

void CSocket::Connect(const std::string& host, uint32_t port) {
  // The receive thread would otherwise read the socket being replaced.
  StopRecvThread();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  resolve_.reset();  // a name still being resolved is answered into the void
  closeSocket();
  resetBuffers();
  status_ = static_cast<int>(NetStatus::Disconnected);
  std::string address = host;
  if (!IsNumericHost(host)) {
    address = NET_GetHostByName(host, std::to_string(port));
    if (address.empty()) {
      failConnect("gethostbyname failed");
      return;
    }
  }
  connectAddress(address, port);
}

void CSocket::connectAddress(const std::string& address, uint32_t port) {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  const bool v6 = address.find(':') != std::string::npos;
  sockaddr_storage storage{};
  socklen_t length = 0;
  // A text that does not convert fails here: an all-zero address would
  // reach whatever listens on this device.
  bool converted = false;
  if (port <= 0xFFFF) {
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      converted = inet_pton(AF_INET6, address.c_str(), &a->sin6_addr) == 1;
      length = sizeof(sockaddr_in6);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_port = htons(static_cast<uint16_t>(port));
      converted = inet_pton(AF_INET, address.c_str(), &a->sin_addr) == 1;
      length = sizeof(sockaddr_in);
    }
  }

  sock_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock_ < 0) {
    sock_ = -1;
    failConnect("create socket failed");
    return;
  }
  int on = 1;
  if (ioctl(sock_, FIONBIO, &on) != 0) return failConnect("set FIONBIO failed");
  if (setsockopt(sock_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
    return failConnect("setsockopt: SO_KEEPALIVE failed");
  if (setsockopt(sock_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
    return failConnect("setsockopt: TCP_NODELAY failed");
  int rcv = kSocketReceiveBuffer;
  if (setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv) != 0)
    return failConnect("setsockopt: SO_RCVBUF failed");

  engine::log("start to connect:%s", address.c_str());
  if (port > 0xFFFF) return failConnect("connect failed,bad port " + std::to_string(port));
  if (!converted) return failConnect("connect failed,bad address " + address);
  if (::connect(sock_, reinterpret_cast<sockaddr*>(&storage), length) == 0) {
    status_ = static_cast<int>(NetStatus::Connected);
    connectMessage_ = "connect success";
    connecting_ = false;
    return;
  }
  const int err = errno;
  if (err == EAGAIN || err == EINPROGRESS || err == EINTR) {
    status_ = static_cast<int>(NetStatus::Connecting);
    return;
  }
  failConnect(textOf("connect failed,error code:%d", err));
}

void CSocket::ConnectAsync(const std::string& host, uint32_t port, int timeoutSeconds,
                           std::unique_ptr<ConnectCallback> callback) {
  callback_ = std::move(callback);
  ++callbackGeneration_;
  connectTimeout_ = timeoutSeconds;
  connecting_ = true;
  host_ = host;
  port_ = port;
  startWatch();
  connectStart_ = GetMilliseconds();
  connectStartMono_ = MonotonicMilliseconds();
  if (IsNumericHost(host)) {
    Connect(host, port);
    return;
  }

  // A name: resolved off the frame-loop thread; _Connecting takes the answer.
  StopRecvThread();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  closeSocket();
  resetBuffers();
  status_ = static_cast<int>(NetStatus::Connecting);
  auto resolve = std::make_shared<Resolve>();
  try {
    std::thread([resolve, host, port] {
      std::string address = NET_GetHostByName(host, std::to_string(port));
      std::lock_guard<std::mutex> done(resolve->mutex);
      resolve->address = std::move(address);
      resolve->done = true;
    }).detach();
  } catch (const std::system_error&) {
    Connect(host, port);  // no thread to be had: resolved here, as Connect does
    return;
  }
  resolve_ = std::move(resolve);
}

bool CSocket::resolveAnswered(std::string* address) {
  std::lock_guard<std::mutex> lock(resolve_->mutex);
  if (!resolve_->done) return false;
  *address = resolve_->address;
  return true;
}

void CSocket::_Connecting() {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  if (connectTimeout_ > 0 &&
      MonotonicMilliseconds() - connectStartMono_ > int64_t{connectTimeout_} * 1000) {
    engine::log("connect timeout");
    failConnect("connect timeout");
    connectTimeout_ = 0;
    return;
  }
  if (resolve_) {
    std::string address;
    if (!resolveAnswered(&address)) return;
    resolve_.reset();
    if (address.empty()) return failConnect("gethostbyname failed");
    connectAddress(address, port_);
    return;
  }
  if (sock_ < 0) return;
  const int ready = pollNow(sock_, POLLOUT);
  if (ready < 0) return failConnect("connect.select < 0");
  if (ready == 0) {
    sleepMs(1);
    return;
  }
  // Ready means the connect ended, well or not: the socket error says which.
  int err = 0;
  socklen_t len = sizeof err;
  if (getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
    engine::logError("connect.getsockopt error");
    return failConnect("connect.getsockopt error");
  }
  if (err != 0) {
    std::string message = textOf("connect.getsockopt errcode=%d", err);
    engine::logError("%s", message.c_str());
    return failConnect(message);
  }
  if (ready & POLLOUT) {
    status_ = static_cast<int>(NetStatus::Connected);
    connectMessage_ = "connect success";
    connecting_ = false;
  }
}

void CSocket::startWatch() {
  if (watch_) return;  // one watch per socket; it already holds its reference
  engine::Scheduler* scheduler = engine::Director::getInstance()->getScheduler();
  auto* watch = new ConnectWatch(this);
  watch->setupTimer(kConnectWatchInterval, engine::Timer::kRepeatForever, 0);
  watch_ = watch;
  watchScheduler_ = scheduler;
  scheduler->schedule(watch, this, false);
  watch->release();  // the scheduler's reference keeps it
}

void CSocket::stopWatch() {
  if (watch_ && watchScheduler_) watchScheduler_->unschedule(watch_);
}

void CSocket::WaitConnectDone() {
  if (connecting_) return;
  stopWatch();
  if (!alive_ || !callback_) return;
  engine::log("DONE: %s", connectMessage_.c_str());
  // The callback may connect again (a new callback) or destroy the client
  // (no callback): it is kept only when neither happened.
  std::unique_ptr<ConnectCallback> cb = std::move(callback_);
  const uint64_t generation = callbackGeneration_;
  const std::string message = connectMessage_;
  cb->call(GetStatus() == NetStatus::Connected, message);
  if (generation == callbackGeneration_ && !callback_) callback_ = std::move(cb);
}

// ------------------------------------------------------------------ receiving

int CSocket::Size() {
  std::lock_guard<std::recursive_mutex> ring(ringLock_);
  return recvRing_.Size();
}

uint8_t* CSocket::Read(int length, uint8_t* dst) {
  std::lock_guard<std::recursive_mutex> ring(ringLock_);
  return recvRing_.Read(length, dst);
}

void CSocket::setNetError(const std::string& lastError, const std::string& logLine) {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  closeSocket();
  status_ = static_cast<int>(NetStatus::NetError);
  lastError_ = lastError;
  engine::logError("%s", logLine.c_str());
}

void CSocket::BreakConnection(const std::string& lastError, const std::string& logLine) {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  std::lock_guard<std::recursive_mutex> ring(ringLock_);
  setNetError(lastError, logLine);
  recvRing_.Init();
  ++streamId_;
}

int CSocket::_Recv() {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  std::lock_guard<std::recursive_mutex> ring(ringLock_);
  if (sock_ < 0) return -1;
  // A receive thread started early waits for the connect to end.
  if (GetStatus() != NetStatus::Connected) return 0;
  // The socket does not block: a receive with nothing there says so
  // (EAGAIN), as a zero-time-out wait would, one system call cheaper. A
  // pending socket error comes back from the receive itself.
  const int room = recvRing_.WriteCapability();
  if (room == 0) return 0;  // the ring is full; the bytes wait in the socket
  uint8_t* into = recvRing_.Write(room);
  if (!into) {
    engine::logError("Socket::Recv buffer is nullptr");
    return 1;
  }
  const ssize_t got = ::recv(sock_, into, static_cast<size_t>(room), 0);
  const int err = errno;
  recvRing_.UnWrite(got > 0 ? room - static_cast<int>(got) : room);
  if (got > 0) return 0;
  if (got == 0) {
    setNetError("Recv disconnect", "Socket::Recv disconnect");
    return -1;
  }
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;
  setNetError(textOf("Recv error (%d)", err), textOf("Socket::Recv error (%d)", err));
  return 1;
}

void RecvThreadMain(CSocket* socket) {
  while (socket->alive_ && !socket->stopRequest_) {
    const int r = socket->_Recv();
    if (r == -1) break;
    if (r == 1) continue;
    if (!socket->stopRequest_) sleepMs(7);
  }
  socket->threadRunning_ = false;
}

bool CSocket::StartRecvThread() {
  if (threadRunning_) return true;
  if (thread_.joinable()) thread_.join();  // one that ended by itself
  stopRequest_ = false;
  threadRunning_ = true;
  try {
    thread_ = std::thread(RecvThreadMain, this);
  } catch (const std::system_error&) {
    threadRunning_ = false;
    return false;
  }
  return true;
}

void CSocket::StopRecvThread() {
  stopRequest_ = true;
  if (thread_.joinable()) thread_.join();
  threadRunning_ = false;
}

// ------------------------------------------------------------------ sending

int CSocket::Send(const uint8_t* bytes, int length) {
  if (!bytes || length <= 0) return 0;
  uint8_t* into = sendBuffer_.Write(length);
  if (!into) return 0;
  std::memcpy(into, bytes, static_cast<size_t>(length));
  return length;
}

void CSocket::_Send() {
  if (sendBuffer_.Size() == 0 || sock_ < 0) return;
  const int ready = pollNow(sock_, POLLOUT);
  if (ready < 0) {
    const int err = errno;
    if (err == EAGAIN) return;
    setNetError(textOf("Send error (%d)", err), textOf("Socket::Send select error (%d)", err));
    return;
  }
  if (ready == 0) return;
  const int n = sendBuffer_.Size();
  sendBuffer_.Read(n, sendScratch_.get());
  int sent = 0;
  while (sent < n) {
    const ssize_t r =
        ::send(sock_, sendScratch_.get() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<int>(r);
      continue;
    }
    if (r == 0) {
      setNetError("Send disconnect", "Socket::Send disconnect");
      return;
    }
    const int err = errno;
    if (err == EINTR) continue;
    // The kernel takes no more now: the rest waits for a later frame.
    if (err == EAGAIN || err == EWOULDBLOCK) break;
    setNetError(textOf("Send error (%d)", err), textOf("Socket::Send error (%d)", err));
    return;
  }
  if (sent < n) sendBuffer_.Save(sendScratch_.get() + sent, n - sent);
}

// ------------------------------------------------------------------ the frame step

void CSocket::closingStep() {
  StopRecvThread();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  if (sendBuffer_.Size() > 0) _Send();
  // Unread input has no reader once closing (delivery stops), and a peer
  // that reads nothing cannot keep the socket open past the linger time.
  const bool lingered = MonotonicMilliseconds() - closingSince_ >= kCloseLingerMs;
  if (GetStatus() != NetStatus::Closing) return;  // the flush broke the connection
  if (sendBuffer_.Size() == 0 || lingered) {
    closeSocket();
    resetBuffers();
    status_ = static_cast<int>(NetStatus::Disconnected);
  }
}

NetStatus CSocket::Process() {
  switch (GetStatus()) {
    case NetStatus::Connecting:
      _Connecting();
      break;
    case NetStatus::Connected: {
      {
        std::lock_guard<std::recursive_mutex> lock(socketLock_);
        _Send();
      }
      if (!threadRunning_ && GetStatus() == NetStatus::Connected) _Recv();
      break;
    }
    case NetStatus::Closing:
      closingStep();
      break;
    default:
      break;
  }
  return GetStatus();
}

void CSocket::Disconnect() {
  StopRecvThread();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  switch (GetStatus()) {
    case NetStatus::ConnectFailed:
    case NetStatus::NetError:
      resetBuffers();
      status_ = static_cast<int>(NetStatus::Disconnected);
      break;
    case NetStatus::Disconnected:
      break;
    case NetStatus::Connecting:
      // The attempt ends here; its watch calls back with the reason.
      connecting_ = false;
      resolve_.reset();
      connectMessage_ = "connect cancelled";
      sendBuffer_.Init();  // nothing of an abandoned attempt is to go out
      [[fallthrough]];
    default:
      if (GetStatus() != NetStatus::Closing) closingSince_ = MonotonicMilliseconds();
      status_ = static_cast<int>(NetStatus::Closing);
      break;
  }
}

void CSocket::IgnoreAllPacket() {
  StopRecvThread();
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  if (GetStatus() == NetStatus::Connected) {
    _Send();
    if (sock_ < 0) return;
    bool readable = false;
    for (int i = 0; i < 2 && !readable; ++i) {
      readable = pollNow(sock_, POLLIN) > 0;
      if (!readable && i == 0) sleepMs(1);
    }
    if (!readable) return;
    // What a busy peer keeps sending is bounded by one ring's worth per call.
    uint8_t sink[kIgnoreChunk];
    for (uint32_t dropped = 0; dropped < kRecvRingSize;) {
      const ssize_t r = ::recv(sock_, sink, sizeof sink, MSG_DONTWAIT);
      if (r <= 0) break;
      dropped += static_cast<uint32_t>(r);
    }
  } else if (GetStatus() == NetStatus::Closing) {
    closingStep();
  }
}

std::string CSocket::GetLastErr() {
  std::lock_guard<std::recursive_mutex> lock(socketLock_);
  std::string out;
  out.swap(lastError_);
  return out;
}

}  // namespace rpgcore
