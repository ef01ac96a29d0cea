// The network's host seam and its host-free default.
#include "src/net/NetHost.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace rpgcore {
namespace {

// Supplies the default address lookup: one function walks the system's interface list and returns
// the first match as text, and defaults() stores a pointer to it in the hook.
std::string firstInterfaceAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string out;
  for (ifaddrs* a = list; a && out.empty(); a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before its family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out = text;
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

NetHost NetHost::defaults() {
  NetHost h;
  h.wifiIPAddress = firstInterfaceAddress;
  return h;
}

}  // namespace rpgcore
