// The network's free functions: name resolution, the device's addresses,
// datagram helpers, and the wall-clock milliseconds of time-outs.
//
// Threads: NET_GetHostByName, the datagram helpers and GetMilliseconds may be
// called from any thread; the local IP cache belongs to the frame-loop thread.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>

namespace rpgcore {

// Resolves host with the system resolver (stream sockets, any family); an
// empty service means "http". The text of the last IPv4 address of the
// answer, else of the last IPv6 address; "" when resolution fails.
std::string NET_GetHostByName(const std::string& host, const std::string& service);
// The device's Wi-Fi IP address as the host reports it ("getWifiIPAddress";
// "" without a host).
std::string NET_GetIPAddress();
// The hardware address of the last interface the system lists, as twelve
// lowercase hex digits, when that interface is Ethernet-like; "" otherwise.
std::string NET_GetMACAddress();
// The local IP text, asked from the host on first use and kept until
// NET_ClearLocalIPCache (a network client's Destroy clears it).
const std::string& NET_GetLocalIP();
void NET_ClearLocalIPCache();
// Does nothing; 0.
int NET_Initialize();
// Logs "Engine: net cleanup".
void NET_Shutdown();

// Datagram read. With once: one receive and its result. Otherwise receives
// until size bytes have arrived, giving up after the third call that gets
// nothing or an error; the bytes received (0 for size 0).
int ReadFrom(int sock, char* buffer, int size, sockaddr* from, socklen_t* fromLength, bool once);
// With once: one receive. Otherwise up to three, the first positive result, else 0.
int ReadFromForUDP(int sock, char* buffer, int size, sockaddr* from, socklen_t* fromLength,
                   bool once);
// Sends until every byte is out: length; a negative send result at once.
int WriteTo(int sock, const char* data, int length, const sockaddr* to, socklen_t toLength);

// Seconds * 1000 + microseconds / 1000 of the time of day, wrapping at 2^32.
uint32_t GetMilliseconds();
// A monotonic millisecond clock in 64 bits, for time-outs that must not wrap
// or jump with the time of day.
int64_t MonotonicMilliseconds();

}  // namespace rpgcore
