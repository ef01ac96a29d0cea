// Helpers of the network model's tests: a listener that writes down what the
// client tells it, frame steps against the loopback peer bounded in time,
// and a capture of the engine's log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "src/net/NetClient.h"
#include "tests/support/GamePeer.h"

namespace nettest {

using Clock = std::chrono::steady_clock;

// Every engine log line while it lives.
class LogCapture {
 public:
  LogCapture() {
    engine::setLogSink([this](engine::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { engine::setLogSink({}); }
  bool has(const std::string& part) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string s;
    for (const std::string& l : lines_) s += l + "\n";
    return s;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Delivered {
  int command;
  std::string payload;
};

// Writes down every call; the pause handler's answer is a function of the command.
class RecordingListener : public rpgcore::NetClientListener {
 public:
  void onServerProtocol(int command) override {
    delivered.push_back(
        {command, client && client->CurrentPacket() ? client->CurrentPacket()->bytes() : ""});
    if (onPacket) onPacket(command);
  }
  bool onPauseServerProtocol(int command) override {
    offered.push_back(command);
    return consume && consume(command);
  }
  void onConnectFail() override { ++connectFails; }
  void onError() override { ++errors; }

  rpgcore::CNetClient* client = nullptr;
  std::vector<Delivered> delivered;
  std::vector<int> offered;
  std::function<bool(int)> consume;
  std::function<void(int)> onPacket;
  int connectFails = 0;
  int errors = 0;
};

// A client and its listener, ended at the end of the test.
struct ClientFixture {
  RecordingListener listener;
  rpgcore::CNetClient client{&listener};
  ClientFixture() { listener.client = &client; }
  ~ClientFixture() {
    client.Destroy();
    client.GetSocket()->Disconnect();
  }
  size_t count() const { return listener.delivered.size(); }
};

// The connect callback as a test sees it.
struct ConnectOutcome {
  int calls = 0;
  bool connected = false;
  std::string message;
};

class OutcomeCallback : public rpgcore::ConnectCallback {
 public:
  explicit OutcomeCallback(ConnectOutcome* out) : out_(out) {}
  void call(bool connected, const std::string& message) override {
    ++out_->calls;
    out_->connected = connected;
    out_->message = message;
  }

 private:
  ConnectOutcome* out_;
};

// One frame of the game: the client's step, then the scheduler (the connect
// watch and the functions other threads hand over).
inline void frame(rpgcore::CNetClient& client) {
  client.ProcessServerPacket();
  engine::Director::getInstance()->getScheduler()->update(0.016f);
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Frames until done() or the time runs out; whether done() came true.
inline bool frameUntil(rpgcore::CNetClient& client, const std::function<bool()>& done,
                       int timeoutMs = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (done()) return true;
    frame(client);
  }
  return done();
}

// The same for a bare socket.
inline bool socketUntil(rpgcore::CSocket& socket, const std::function<bool()>& done,
                        int timeoutMs = 5000) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < end) {
    if (done()) return true;
    socket.Process();
    engine::Director::getInstance()->getScheduler()->update(0.016f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Sends a control text to the peer.
inline int sendControl(rpgcore::CNetClient& client, const std::string& text) {
  client.Writer().PushStr(text.data(), static_cast<int64_t>(text.size()));
  return client.SendWritten(testsupport::GamePeer::kControl);
}

// A started peer, shared by a test.
class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(peer_.start(0, &why)) << why;
  }
  void TearDown() override { peer_.stop(); }

  // A client connected to the peer (ASSERTs inside: call through ASSERT_NO_FATAL_FAILURE).
  void connect(rpgcore::CNetClient& client, const std::string& host = "127.0.0.1") {
    client.GetSocket()->ConnectAsync(host, peer_.port(), 5, nullptr);
    ASSERT_TRUE(frameUntil(client, [&] { return client.GetSocket()->GetIsConnected(); }))
        << client.GetSocket()->GetConnectMessage();
  }

  testsupport::GamePeer peer_;
};

}  // namespace nettest
