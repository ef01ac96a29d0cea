// The loopback game-server peer: listeners, connections, echo and the
// scripted behaviours of its control commands. Written apart from the
// client's own framing code, so that the two check each other.
#include "tests/support/GamePeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace testsupport {
namespace {

// The limit holds twice: for the length a client announces and for the size of a compressed body
// once it is unpacked.
constexpr uint32_t kPeerMaxFrame = 1 << 20;  // what the peer accepts from a client

// Every delay in the peer is measured on the steady clock, so a change of the wall clock neither
// releases held bytes early nor stalls them.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Big-endian, high byte first: 258 goes out as 00 00 01 02.
void put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>(v >> s));
}

// The caller must have checked that four bytes exist at `at`. The cast to uint8_t keeps a byte
// such as 0x80 from being sign-extended into the higher bytes where char is signed.
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Takes both cases, two digits to a byte: "0aFF" gives 0A FF, and an empty text gives no bytes and
// succeeds. On a bad digit the bytes decoded so far stay in *out, so callers must look at the
// result first.
bool fromHex(const std::string& hex, std::string* out) {
  out->clear();
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = hex[j];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      v = v * 16 + d;
    }
    out->push_back(static_cast<char>(v));
  }
  return true;
}

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Leaves -1 behind, which makes a second call harmless; close_all and the sweep at the end of each
// run() turn depend on that mark.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The loopback address of family at port; its length.
socklen_t loopback(int family, uint16_t port, sockaddr_storage* ss) {
  *ss = sockaddr_storage{};
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof *a;
  }
  auto* a = reinterpret_cast<sockaddr_in6*>(ss);
  a->sin6_family = AF_INET6;
  a->sin6_port = htons(port);
  a->sin6_addr = in6addr_loopback;
  return sizeof *a;
}

// A socket of `family` bound to the loopback at port (0: any); -1 on failure.
int boundLoopback(int family, uint16_t port, uint16_t* boundPort) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The IPv6 socket takes no IPv4 traffic, because open() gives the same port number to a separate
  // IPv4 socket.
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_storage ss;
  const socklen_t len = loopback(family, port, &ss);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    ::close(fd);
    return -1;
  }
  // With port 0 the kernel picks the number, so it has to be read back from the bound socket.
  if (boundPort) {
    socklen_t l = sizeof ss;
    getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &l);
    *boundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                         : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
  }
  return fd;
}

// A non-blocking connect from the peer itself (fills the silent queue).
int connectLoopback(int family, uint16_t port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_storage ss;
  const socklen_t len = loopback(family, port, &ss);
  ::connect(fd, reinterpret_cast<sockaddr*>(&ss), len);
  return fd;
}

// compressBound gives room for the worst case; compress then sets n to the real size, and the
// string is cut to it.
std::string compressed(const std::string& body) {
  uLongf n = compressBound(static_cast<uLong>(body.size()));
  std::string out(n, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(body.data()),
           static_cast<uLong>(body.size()));
  out.resize(n);
  return out;
}

// Byte i holds i mod 256, so a receiver can tell lost or shifted bytes from the content alone.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xFF);
  return s;
}

// Bytes to send and the earliest time, on the nowMs() clock, at which they may leave.
struct Chunk {
  std::string bytes;
  int64_t notBefore = 0;
};

// One accepted client. It has no destructor that closes fd, so it can be moved between vectors
// freely, but whoever drops one must call closeFd first.
struct Conn {
  int fd = -1;
  std::string in;
  std::deque<Chunk> out;
  bool echo = true;
  bool reading = true;
  bool bytewise = false;
  int64_t holdUntil = 0;  // a `wait` delays what is queued after it
  // Acted on only once `out` is empty, so replies queued before a close or reset still go out.
  enum class After { Nothing, Close, Reset } after = After::Nothing;
};

}  // namespace

// The length counts the flag byte and the body, not itself. Command 0x0102 with payload "ab",
// uncompressed, is 00 00 00 05, 00, 01 02, 61 62: a body of 4 plus 1 for the flag. Compression
// covers the command as well as the payload.
std::string ServerFrame(uint16_t command, const std::string& payload, bool compress) {
  std::string body;
  body.push_back(static_cast<char>(command >> 8));
  body.push_back(static_cast<char>(command));
  body += payload;
  if (compress) body = compressed(body);
  std::string frame;
  put32(frame, static_cast<uint32_t>(body.size() + 1));
  frame.push_back(compress ? 1 : 0);
  return frame + body;
}

std::string ClientFrame(uint16_t command, const std::string& payload) {
  return ServerFrame(command, payload, false);
}

// The text of a control frame carries its own length in front, which frames_in checks against the
// payload: "echo on" is sent as 00 00 00 07 and seven characters.
std::string ControlPayload(const std::string& text) {
  std::string out;
  put32(out, static_cast<uint32_t>(text.size()));
  return out + text;
}

// Once start() has launched the thread, run() alone touches conns, so they have no lock. What
// other threads read meanwhile is either atomic (the counters) or set before the thread starts
// (the ports and ipv6).
struct GamePeer::Impl {
  std::thread thread;
  int wake[2] = {-1, -1};
  int listen4 = -1, listen6 = -1;
  int refuse4 = -1, refuse6 = -1;
  int silent4 = -1, silent6 = -1;
  std::vector<int> fillers;
  uint16_t port = 0, refusing = 0, silent = 0;
  bool ipv6 = false;
  std::vector<Conn> conns;
  std::atomic<int> connections{0}, frames{0};
  std::atomic<int64_t> bytes{0};
  std::mutex logMutex;
  std::function<void(const std::string&)> log;

  // The callback runs on the peer's thread with logMutex held, so it must not call setLog, which
  // takes the same mutex.
  void say(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    if (log) log(text);
  }

  // Stamps bytes with their send time. Stamps never decrease along the queue, which is why run()
  // need only look at the front. In bytewise mode each byte is its own chunk, a millisecond apart:
  // three bytes queued at 1000 are due at 1000, 1001 and 1002, and holdUntil becomes 1003 so that
  // the next reply follows them.
  void queue(Conn& c, const std::string& bytes) {
    int64_t at = std::max(nowMs(), c.holdUntil);
    if (!c.bytewise) {
      c.out.push_back({bytes, at});
      return;
    }
    for (size_t i = 0; i < bytes.size(); ++i)
      c.out.push_back({bytes.substr(i, 1), at + int64_t(i)});
    c.holdUntil = at + static_cast<int64_t>(bytes.size());
  }

  // Carries out one control text; a malformed command is told and skipped.
  void control(Conn& c, const std::string& text) {
    std::stringstream all(text);
    std::string one;
    // Commands run in order, separated by semicolons. "send 7 0a0b; wait 100; send 8" queues
    // command 7 with two bytes for now and command 8 with an empty payload for 100 ms later. A
    // verb whose required arguments do not parse falls through to the unknown branch.
    while (std::getline(all, one, ';')) {
      std::stringstream words(one);
      std::string verb;
      if (!(words >> verb)) continue;
      say("control: " + one);
      std::string a, b, hex, bytes;
      unsigned cmd = 0, count = 0, size = 0;
      if (verb == "echo" && words >> a) {
        c.echo = a == "on";
      } else if (verb == "bytewise" && words >> a) {
        c.bytewise = a == "on";
      } else if ((verb == "send" || verb == "sendz") && words >> cmd) {
        words >> hex;
        if (!fromHex(hex, &bytes)) {
          say("bad hex: " + hex);
          continue;
        }
        queue(c, ServerFrame(static_cast<uint16_t>(cmd), bytes, verb == "sendz"));
      } else if (verb == "fill" && words >> cmd >> size) {
        words >> a;
        queue(c, ServerFrame(static_cast<uint16_t>(cmd), pattern(size), a == "z"));
      } else if (verb == "burst" && words >> cmd >> count >> size) {
        words >> a;
        std::string all_frames;
        // Each payload is the pattern with its first four bytes replaced by the frame's index, so
        // order and loss can be checked: frame 258 of size 6 carries 00 00 01 02 04 05. A shorter
        // payload takes only the leading index bytes that fit, keeping its size.
        for (unsigned i = 0; i < count; ++i) {
          std::string payload = pattern(size);
          std::string index;
          put32(index, i);
          payload.replace(0, std::min<size_t>(4, payload.size()),
                          index.substr(0, std::min<size_t>(4, payload.size())));
          all_frames += ServerFrame(static_cast<uint16_t>(cmd), payload, a == "z");
        }
        // Queued as one piece, so unless bytewise is on, many frames can reach the client in a
        // single read.
        queue(c, all_frames);
      } else if (verb == "frame" && words >> size >> count) {
        words >> hex;
        if (!fromHex(hex, &bytes)) continue;
        // Here size is the announced length and count the flag byte, both written as given and not
        // matched to the bytes that follow. "frame 5000000 0 0001" announces five million bytes
        // and sends two.
        std::string frame;
        put32(frame, size);
        frame.push_back(static_cast<char>(count));
        queue(c, frame + bytes);
      } else if (verb == "raw" && words >> hex) {
        if (fromHex(hex, &bytes)) queue(c, bytes);
      } else if (verb == "wait" && words >> size) {
        // Nothing sleeps here; only the stamp of later chunks moves, in milliseconds. Successive
        // waits add up.
        c.holdUntil = std::max(nowMs(), c.holdUntil) + size;
      } else if (verb == "close") {
        c.after = Conn::After::Close;
      } else if (verb == "reset") {
        c.after = Conn::After::Reset;
      } else if (verb == "stopreading") {
        c.reading = false;
      } else {
        say("unknown control: " + one);
      }
    }
  }

  // Cuts the client's frames out of c.in; false when the stream is not the game's.
  bool frames_in(Conn& c) {
    for (;;) {
      // TCP may deliver any part of a frame, so an incomplete header or body stays in c.in until a
      // later read completes it.
      if (c.in.size() < 4) return true;
      const uint32_t len = get32(c.in, 0);
      // Three is the least possible: the flag byte and a two-byte command with no payload.
      if (len < 3 || len > kPeerMaxFrame) {
        say("bad frame length " + std::to_string(len) + ": closing");
        return false;
      }
      if (c.in.size() < 4 + size_t{len}) return true;
      const bool zipped = c.in[4] != 0;
      std::string body = c.in.substr(5, len - 1);
      c.in.erase(0, 4 + size_t{len});
      if (zipped) {
        uLongf n = kPeerMaxFrame;
        std::string plain(n, '\0');
        // n goes in as the room available and comes out as the unpacked size. A body that unpacks
        // beyond the limit makes uncompress fail, and fewer than two bytes cannot hold a command.
        if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &n,
                       reinterpret_cast<const Bytef*>(body.data()),
                       static_cast<uLong>(body.size())) != Z_OK ||
            n < 2) {
          say("bad compressed frame: closing");
          return false;
        }
        plain.resize(n);
        body = plain;
      }
      // Control frames count here too, so the figure in stats() includes them.
      ++frames;
      const uint16_t cmd = static_cast<uint16_t>((uint8_t(body[0]) << 8) | uint8_t(body[1]));
      const std::string payload = body.substr(2);
      if (cmd == kControl) {
        // The size test comes first because get32 needs four bytes and the subtraction would wrap
        // around below that.
        if (payload.size() >= 4 && get32(payload, 0) <= payload.size() - 4) {
          control(c, payload.substr(4, get32(payload, 0)));
        } else {
          say("control frame without a text");
        }
      } else if (c.echo) {
        queue(c, ServerFrame(cmd, payload));
      }
    }
  }

  void end(Conn& c, bool reset) {
    if (reset) {
      // Lingering for zero seconds makes close send a reset instead of the normal ending, and it
      // must be set before the close.
      linger l{1, 0};
      setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    say(reset ? "connection reset" : "connection closed");
    closeFd(c.fd);
  }

  void accept_from(int listener) {
    // Takes every waiting connection; the loop ends because the listener is non-blocking and
    // accept4 fails when none is left.
    for (;;) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      int on = 1;
      // Without this the kernel could merge the small sends of bytewise mode into larger segments.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      Conn c;
      c.fd = fd;
      conns.push_back(std::move(c));
      ++connections;
      say("connection accepted");
    }
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      fds.clear();
      // The order is fixed: wake pipe, IPv4 listener, IPv6 listener, then connection i at index i
      // + 3. poll ignores a negative descriptor, so a missing IPv6 listener keeps its slot.
      fds.push_back({wake[0], POLLIN, 0});
      fds.push_back({listen4, POLLIN, 0});
      fds.push_back({listen6, static_cast<short>(listen6 >= 0 ? POLLIN : 0), 0});
      const int64_t now = nowMs();
      int timeout = 50;
      for (Conn& c : conns) {
        short ev = c.reading ? POLLIN : 0;
        if (!c.out.empty()) {
          if (c.out.front().notBefore <= now) {
            ev |= POLLOUT;
          } else {
            // Wakes in time for a held chunk: one due in 12 ms shortens the 50 ms wait to 12.
            timeout = std::min<int>(timeout, static_cast<int>(c.out.front().notBefore - now));
          }
        }
        fds.push_back({c.fd, ev, 0});
      }
      if (::poll(fds.data(), fds.size(), std::max(timeout, 0)) < 0 && errno != EINTR) return;
      // The byte written by stop() is not read; its arrival alone ends the thread.
      if (fds[0].revents) return;
      if (fds[1].revents & POLLIN) accept_from(listen4);
      if (listen6 >= 0 && (fds[2].revents & POLLIN)) accept_from(listen6);
      // Connections accepted just above have no entry in fds yet, so they are left for the next
      // turn.
      const size_t known = fds.size() - 3;
      for (size_t i = 0; i < known && i < conns.size(); ++i) {
        Conn& c = conns[i];
        const short rev = fds[i + 3].revents;
        if (c.fd < 0) continue;
        if (c.reading && (rev & (POLLIN | POLLHUP | POLLERR))) {
          char buf[65536];
          // One read a turn is enough, as poll reports the descriptor again while data remains.
          const ssize_t r = ::recv(c.fd, buf, sizeof buf, 0);
          if (r > 0) {
            bytes += r;
            c.in.append(buf, static_cast<size_t>(r));
            if (!frames_in(c)) {
              end(c, false);
              continue;
            }
          } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
            say("client gone");
            closeFd(c.fd);
            continue;
          }
        }
        // Runs whatever poll reported, so replies that frames_in has just queued can leave in the
        // same turn.
        while (!c.out.empty() && c.out.front().notBefore <= nowMs()) {
          Chunk& k = c.out.front();
          const ssize_t w =
              ::send(c.fd, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          // A full socket buffer ends up here; the chunk stays at the front and is tried again
          // next turn. A partial send likewise keeps its unsent tail.
          if (w < 0) break;
          k.bytes.erase(0, static_cast<size_t>(w));
          if (!k.bytes.empty()) break;
          c.out.pop_front();
          // Bytewise mode sends one chunk a turn, even when several are already due.
          if (c.bytewise || (!c.out.empty() && c.out.front().notBefore > nowMs())) break;
        }
        if (c.out.empty() && c.after != Conn::After::Nothing) end(c, c.after == Conn::After::Reset);
      }
      // Closed connections are removed only after the loop, because removing one earlier would
      // shift the indices that pair conns with fds.
      std::vector<Conn> alive;
      for (Conn& c : conns)
        if (c.fd >= 0) alive.push_back(std::move(c));
      conns.swap(alive);
    }
  }

  bool open(uint16_t wanted, std::string* error) {
    auto fail = [&](const std::string& why) {
      // The message is built before close_all, whose closes could change errno.
      if (error) *error = why + ": " + std::strerror(errno);
      close_all();
      return false;
    };
    if (pipe2(wake, O_CLOEXEC) != 0) return fail("pipe");
    listen4 = boundLoopback(AF_INET, wanted, &port);
    if (listen4 < 0 || ::listen(listen4, 64) != 0) return fail("listen on 127.0.0.1");
    setNonBlocking(listen4);
    // Uses the number the IPv4 listener received, so one port serves both families. Failure here
    // is not an error; the peer then runs with IPv4 only.
    listen6 = boundLoopback(AF_INET6, port, nullptr);
    if (listen6 >= 0 && ::listen(listen6, 64) == 0) {
      setNonBlocking(listen6);
      ipv6 = true;
    } else {
      closeFd(listen6);
    }
    // Refused: bound (so no one else takes the port) but not listening.
    refuse4 = boundLoopback(AF_INET, 0, &refusing);
    if (refuse4 < 0) return fail("bind a refusing port");
    if (ipv6) refuse6 = boundLoopback(AF_INET6, refusing, nullptr);
    // Silent: a queue of one, filled by the peer itself and never accepted,
    // so the next connect's handshake gets no answer.
    silent4 = boundLoopback(AF_INET, 0, &silent);
    if (silent4 < 0 || ::listen(silent4, 0) != 0) return fail("listen on a silent port");
    fillers.push_back(connectLoopback(AF_INET, silent));
    if (ipv6) {
      silent6 = boundLoopback(AF_INET6, silent, nullptr);
      if (silent6 >= 0 && ::listen(silent6, 0) == 0)
        fillers.push_back(connectLoopback(AF_INET6, silent));
    }
    // Let the fillers' handshakes finish before anyone else knocks.
    for (int fd : fillers) {
      // A connecting socket turns writable when its handshake completes; the wait is limited to a
      // second for each.
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 1000);
    }
    return true;
  }

  // Call only when the thread is not running, since conns has no lock. It may be repeated, and it
  // leaves the port numbers as they were.
  void close_all() {
    for (Conn& c : conns) closeFd(c.fd);
    conns.clear();
    for (int& fd : fillers) closeFd(fd);
    fillers.clear();
    for (int* fd : {&listen4, &listen6, &refuse4, &refuse6, &silent4, &silent6, &wake[0], &wake[1]})
      closeFd(*fd);
    ipv6 = false;
  }
};

GamePeer::GamePeer() : impl_(new Impl) {}

GamePeer::~GamePeer() { stop(); }

// The sockets are opened on the caller's thread, so the ports are valid on return and a client may
// connect before run() gets its first turn. Counters are not reset, so they add up over restarts.
bool GamePeer::start(uint16_t port, std::string* error) {
  stop();
  if (!impl_->open(port, error)) return false;
  impl_->thread = std::thread([this] { impl_->run(); });
  return true;
}

// The order matters: wake the thread, join it, then close the descriptors it was using. Replies
// still queued are dropped. With no thread running, only the closing remains.
void GamePeer::stop() {
  if (impl_->thread.joinable()) {
    const char x = 'x';
    (void)!::write(impl_->wake[1], &x, 1);
    impl_->thread.join();
  }
  impl_->close_all();
}

uint16_t GamePeer::port() const { return impl_->port; }
bool GamePeer::hasIPv6() const { return impl_->ipv6; }
uint16_t GamePeer::refusingPort() const { return impl_->refusing; }
uint16_t GamePeer::silentPort() const { return impl_->silent; }

// The counters are read one after another while the thread may be adding to them, so together they
// are not a snapshot of one moment.
GamePeer::Stats GamePeer::stats() const {
  Stats s;
  s.connections = impl_->connections;
  s.frames = impl_->frames;
  s.bytes = impl_->bytes;
  return s;
}

void GamePeer::setLog(std::function<void(const std::string&)> log) {
  // Waits for a running callback to finish, so after the return the old one is no longer called.
  std::lock_guard<std::mutex> lock(impl_->logMutex);
  impl_->log = std::move(log);
}

}  // namespace testsupport
