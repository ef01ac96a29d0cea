// A game-server peer on the loopback only (127.0.0.1 and ::1), for tests and
// for `rpgcore net serve`: it speaks the game's framing, echoes what a client
// sends, and on request sends scripted frames or misbehaves.
//
// Frames a client sends come back with the same command and payload (echo),
// except those with command kControl, whose payload is one byte string
// (a 4-byte big-endian length, then text: what LuaSendMsg writes for the
// format ["s"]) holding commands for this connection, separated by ';':
//
//   echo on|off          echo the client's frames (on at first)
//   send CMD HEX         a frame with command CMD and the payload bytes HEX
//   sendz CMD HEX        the same with its body compressed
//   fill CMD N [z]       a frame whose payload is N bytes (byte i = i mod 256)
//   burst CMD K N [z]    K frames of N-byte payloads in one write, each payload
//                        starting with its index (4 bytes big-endian)
//   frame LEN FLAG HEX   a frame with any length field and flag byte, then HEX
//   raw HEX              the bytes HEX as they are
//   bytewise on|off      write what follows one byte at a time, 1 ms apart
//   wait MS              nothing more goes out for MS milliseconds
//   close | reset        close (or reset) once what was asked for is out
//   stopreading          read nothing more from this connection
//
// Commands are carried out in order. Connects to refusingPort() are refused
// (bound, not listening); connects to silentPort() never complete (its
// accept queue is kept full and nothing is accepted).
//
// Threads: the peer runs on a thread of its own from start() to stop() (or
// its destructor); the accessors may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace testsupport {

class GamePeer {
 public:
  static constexpr uint16_t kControl = 65534;

  struct Stats {
    int connections = 0;  // accepted
    int frames = 0;       // whole frames received
    int64_t bytes = 0;    // bytes received
  };

  GamePeer();
  ~GamePeer();
  GamePeer(const GamePeer&) = delete;
  GamePeer& operator=(const GamePeer&) = delete;

  // Listens on 127.0.0.1 and, when the host has it, ::1, on one port
  // (0: a free one). False and why when it cannot.
  bool start(uint16_t port = 0, std::string* error = nullptr);
  void stop();
  uint16_t port() const;
  bool hasIPv6() const;
  uint16_t refusingPort() const;
  uint16_t silentPort() const;
  Stats stats() const;
  // Where the peer tells what it does (connections, frames, commands); none by default.
  void setLog(std::function<void(const std::string&)> log);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A frame as a server sends it: length, flag, command and payload, the body
// compressed when asked.
std::string ServerFrame(uint16_t command, const std::string& payload, bool compressed = false);
// A frame as a client sends it (flag 0).
std::string ClientFrame(uint16_t command, const std::string& payload);
// The payload of a control frame: the text as one byte string.
std::string ControlPayload(const std::string& text);

}  // namespace testsupport
