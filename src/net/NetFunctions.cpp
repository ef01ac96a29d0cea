// Name resolution, device addresses, datagram helpers and clocks.
#include "src/net/NetFunctions.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/Log.h"
#include "src/platform/HostCalls.h"

namespace rpgcore {
namespace {

std::string g_localIP;
// Kept apart from the text because an empty address is a valid answer; testing the text alone
// would ask the host again on every call.
bool g_localIPKnown = false;

void closeRetrying(int fd) {
  while (::close(fd) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::string NET_GetHostByName(const std::string& host, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const std::string port = service.empty() ? "http" : service;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &answer) != 0 || !answer) return "";
  std::string v4, v6;
  for (addrinfo* a = answer; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      // Each match overwrites the one before, which is why the last address of a family wins. The
      // text is a copy, so it outlives freeaddrinfo.
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) v4 = text;
    } else if (a->ai_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text)) v6 = text;
    }
  }
  freeaddrinfo(answer);
  return v4.empty() ? v6 : v4;
}

std::string NET_GetIPAddress() { return host().getWifiIPAddress(); }

std::string NET_GetMACAddress() {
  // No traffic goes through this socket; it only gives the interface ioctls a descriptor to work
  // on.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    engine::log("GetMAC.socket failed");
    return "";
  }
  // 32 entries at most, as a 1024-byte array on the phone; ifreq is larger
  // here, so the array holds 32 of them.
  ifreq entries[32];
  std::memset(entries, 0, sizeof entries);
  ifconf conf{};
  conf.ifc_len = sizeof entries;
  conf.ifc_req = entries;
  // On entry ifc_len is the room in bytes, on return the bytes filled in. Dividing by the entry
  // size gives the count, so three interfaces make entries[2] the one queried.
  if (ioctl(fd, SIOCGIFCONF, &conf) < 0) {
    engine::log("GetMAC.ioctl failed");
    closeRetrying(fd);
    return "";
  }
  // Only the last entry of the list can be chosen, as the game always did.
  const int n = conf.ifc_len / static_cast<int>(sizeof(ifreq));
  std::string out;
  ifreq query = n > 0 ? entries[n - 1] : ifreq{};
  // The hardware query finds the interface by the name copied into query and writes its answer
  // over the address part. The mask wants bit 0 set and bit 3 clear: Ethernet (1) passes, while
  // loopback (772) gives 0 and is refused.
  if (n > 0 && ioctl(fd, SIOCGIFHWADDR, &query) == 0 && (query.ifr_hwaddr.sa_family & 9) == 1) {
    const auto* b = reinterpret_cast<const unsigned char*>(query.ifr_hwaddr.sa_data);
    // Twelve digits and the terminating zero. The bytes are read as unsigned so that values from
    // 0x80 up print as two digits.
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    out = text;
  }
  closeRetrying(fd);
  return out;
}

const std::string& NET_GetLocalIP() {
  if (!g_localIPKnown) {
    g_localIP = NET_GetIPAddress();
    g_localIPKnown = true;
  }
  // The reference is to the cache itself, so a caller that needs the text beyond
  // NET_ClearLocalIPCache must copy it.
  return g_localIP;
}

void NET_ClearLocalIPCache() {
  g_localIP.clear();
  g_localIPKnown = false;
}

int NET_Initialize() { return 0; }

void NET_Shutdown() { engine::log("Engine: net cleanup"); }

int ReadFrom(int sock, char* buffer, int size, sockaddr* from, socklen_t* fromLength, bool once) {
  if (once)
    return static_cast<int>(recvfrom(sock, buffer, size > 0 ? size : 0, 0, from, fromLength));
  if (size <= 0) return 0;
  int got = 0, misses = 0;
  // Misses add up over the whole call and are not reset by a successful receive. On a datagram
  // socket several datagrams are joined in the buffer, a datagram longer than the room left loses
  // its tail, and from names the last sender.
  while (got < size && misses < 3) {
    ssize_t r = recvfrom(sock, buffer + got, static_cast<size_t>(size - got), 0, from, fromLength);
    if (r > 0) {
      got += static_cast<int>(r);
    } else {
      ++misses;
    }
  }
  return got;
}

int ReadFromForUDP(int sock, char* buffer, int size, sockaddr* from, socklen_t* fromLength,
                   bool once) {
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  if (once) return static_cast<int>(recvfrom(sock, buffer, n, 0, from, fromLength));
  // Unlike ReadFrom, this stops at the first datagram with data, so message boundaries survive.
  // Errors and empty datagrams each use up one of the three tries.
  for (int i = 0; i < 3; ++i) {
    ssize_t r = recvfrom(sock, buffer, n, 0, from, fromLength);
    if (r > 0) return static_cast<int>(r);
  }
  return 0;
}

int WriteTo(int sock, const char* data, int length, const sockaddr* to, socklen_t toLength) {
  int sent = 0;
  while (sent < length) {
    // MSG_NOSIGNAL turns a write to a closed stream into an error result instead of a SIGPIPE that
    // could end the process.
    ssize_t r =
        sendto(sock, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL, to, toLength);
    // The count of bytes already sent is not reported here, so after a failure the caller cannot
    // tell how far the data got.
    if (r < 0) return static_cast<int>(r);
    if (r == 0) return sent;  // nothing more will go; never loop on it
    sent += static_cast<int>(r);
  }
  return length;
}

uint32_t GetMilliseconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Computed in 64 bits and cut to 32 at the end. Unsigned subtraction still gives the right
  // interval across the wrap: 5 - 4294967290 is 11.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_usec) / 1000u);
}

int64_t MonotonicMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The starting point is unrelated to the calendar, so only differences between two results mean
  // anything.
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

}  // namespace rpgcore
