// What the network client needs from the host: the device's Wi-Fi address
// (the host method "getWifiIPAddress").
//
// The host bridge installs its method at start-up (setEngine); tests install
// their own (set). The default works without a host: the first IPv4 address
// of an interface that is up and not the loopback, or "" when there is none.
//
// Threads: read from the frame-loop thread.
#pragma once

#include <string>
#include <tuple>

#include "engine/core/Seam.h"

namespace rpgcore {

struct NetHost {
  // The Wi-Fi IP address text, "" when unknown.
  std::string (*wifiIPAddress)() = nullptr;

  static NetHost defaults();
  static constexpr auto kMembers = std::make_tuple(&NetHost::wifiIPAddress);
};

using NetHostSeam = engine::Seam<NetHost>;

}  // namespace rpgcore
