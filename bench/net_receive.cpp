// The network receive path in frames per second, beside plain loops, in one
// run. A writer thread keeps a loopback TCP connection full of frames (32-byte
// or 1 KiB bodies, plain or compressed); each row reads them until a batch
// has reached the same trivial script handler (a bound method counting
// calls):
// - ENet: a CNetClient subclass stepped in a loop (ProcessServerPacket: the
//   socket's receive into the ring, cutting, inflating when flagged, the
//   per-frame budget, delivery to OnServerProtocol);
// - recv per frame: the plain loop, a blocking recv of each header and body,
//   then the call (and uncompress for compressed frames);
// - recv 64 KiB: the same with one recv per 64 KiB, frames cut in place, the
//   best a hand-written loop gets.
// Rates are frames per second of wall time (the writer runs meanwhile). The
// client keeps its socket's 40,960-byte receive buffer (SO_RCVBUF), which
// the plain loops do not set: with bodies of 1 KiB that buffer, not the
// client's own work, is what the "recv 64 KiB" row is ahead by.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Director.h"
#include "engine/base/Scheduler.h"
#include "src/net/bind/ENet.h"
#include "src/script/Log.h"
#include "src/script/ScriptHost.h"
#include "src/script/ScriptModules.h"

namespace {

constexpr int kBatch = 3000;  // frames per iteration

void Check(bool ok, const char* what) {
  if (ok) return;
  if (PyErr_Occurred()) PyErr_Print();
  std::fprintf(stderr, "bench_net_receive: %s failed\n", what);
  std::abort();
}

PyObject* g_ns = nullptr;

void Run(const char* code) {
  PyObject* r = PyRun_String(code, Py_file_input, g_ns, g_ns);
  Check(r != nullptr, code);
  Py_DECREF(r);
}

const char* kScript =
    "import ENet\n"
    "from time import perf_counter as clock\n"
    "class Client(ENet.CNetClient):\n"
    "    n = 0\n"
    "    def OnServerProtocol(self, cmd):\n"
    "        self.n += 1\n"
    "    def Done(self, ok, message):\n"
    "        self.ok = ok\n"
    "def run(c, n):\n"
    "    target = c.n + n\n"
    "    step = c.ProcessServerPacket\n"
    "    while c.n < target:\n"
    "        step()\n";

void Setup() {
  if (g_ns) return;
  Common::Detail::CLog::Instance().SetStdOut("/dev/null");
  Check(Python::InitInterpreter(), "InitInterpreter");
  Check(Python::RegisterModule("ENet", rpgcore::ENetInit), "RegisterModule");
  g_ns = PyDict_New();
  PyDict_SetItemString(g_ns, "__builtins__", PyEval_GetBuiltins());
  Run("import sys\nsys.path.append('/usr/lib/python3.11')\n");
  Run(kScript);
}

// One frame stream, repeated by the writer.
std::string Stream(int body, bool compressed) {
  std::string payload(static_cast<size_t>(body - 2), '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7) & 0xFF);
  std::string b = std::string("\x03\xe9", 2) + payload;
  if (compressed) {
    uLongf n = compressBound(static_cast<uLong>(b.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(b.data()),
             static_cast<uLong>(b.size()));
    z.resize(n);
    b = z;
  }
  std::string frame;
  const uint32_t len = static_cast<uint32_t>(b.size() + 1);
  for (int s = 24; s >= 0; s -= 8) frame.push_back(static_cast<char>(len >> s));
  frame.push_back(compressed ? 1 : 0);
  frame += b;
  std::string chunk;
  while (chunk.size() < 65536) chunk += frame;
  return chunk;
}

// A loopback listener whose one connection is kept full of `stream`.
class Writer {
 public:
  explicit Writer(std::string stream) : stream_(std::move(stream)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "bind");
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    Check(::listen(listener_, 4) == 0, "listen");
    thread_ = std::thread([this] {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      while (!stop_) {
        if (::send(fd, stream_.data(), stream_.size(), MSG_NOSIGNAL) <= 0) break;
      }
      ::close(fd);
    });
  }
  ~Writer() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  uint16_t port() const { return port_; }

 private:
  std::string stream_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

void Report(benchmark::State& state) { state.SetItemsProcessed(state.iterations() * kBatch); }

void BM_ENet(benchmark::State& state, int body, bool compressed) {
  Setup();
  Writer writer(Stream(body, compressed));
  Run(("c = Client()\nc.ok = None\nc.Connect('127.0.0.1', " + std::to_string(writer.port()) +
       ", 5, c.Done)\n")
          .c_str());
  auto* scheduler = engine::Director::getInstance()->getScheduler();
  for (int i = 0; i < 2000; ++i) {
    Run("c.ProcessServerPacket()\nconnected = c.ok\n");
    scheduler->update(0.1f);
    if (PyDict_GetItemString(g_ns, "connected") != Py_None) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Check(PyObject_IsTrue(PyDict_GetItemString(g_ns, "connected")) == 1, "connect");
  PyObject* run = PyDict_GetItemString(g_ns, "run");
  PyObject* client = PyDict_GetItemString(g_ns, "c");
  PyObject* n = PyLong_FromLong(kBatch);
  for (auto _ : state) {
    PyObject* r = PyObject_CallFunctionObjArgs(run, client, n, nullptr);
    Check(r != nullptr, "run");
    Py_DECREF(r);
  }
  Py_DECREF(n);
  Run("c.Disconnect()\nc.ProcessServerPacket()\nc.Destroy()\ndel c\n");
  Report(state);
}

// The same handler, called from a plain loop over a blocking socket.
void BM_Recv(benchmark::State& state, int body, bool compressed, bool buffered) {
  Setup();
  Writer writer(Stream(body, compressed));
  Run("c = Client()\nhandler = c.OnServerProtocol\n");
  PyObject* handler = PyDict_GetItemString(g_ns, "handler");
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(writer.port());
  Check(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0, "connect");
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::vector<uint8_t> buf(1 << 16), inflated(40960);
  size_t have = 0;

  auto deliver = [&](const uint8_t* frame, uint32_t len) {
    const uint8_t* b = frame + 5;
    if (frame[4]) {
      uLongf out = inflated.size();
      uncompress(inflated.data(), &out, b, len - 1);
      b = inflated.data();
    }
    PyObject* cmd = PyLong_FromLong((b[0] << 8) | b[1]);
    PyObject* r = PyObject_Vectorcall(handler, &cmd, 1, nullptr);
    Check(r != nullptr, "handler");
    Py_DECREF(r);
    Py_DECREF(cmd);
  };
  for (auto _ : state) {
    for (int got = 0; got < kBatch;) {
      if (!buffered) {
        uint8_t* f = buf.data();
        Check(::recv(fd, f, 5, MSG_WAITALL) == 5, "recv");
        const uint32_t len = (uint32_t{f[0]} << 24) | (f[1] << 16) | (f[2] << 8) | f[3];
        Check(::recv(fd, f + 5, len - 1, MSG_WAITALL) == static_cast<ssize_t>(len - 1), "recv");
        deliver(f, len);
        ++got;
        continue;
      }
      const ssize_t r = ::recv(fd, buf.data() + have, buf.size() - have, 0);
      Check(r > 0, "recv");
      have += static_cast<size_t>(r);
      size_t at = 0;
      while (have - at >= 5 && got < kBatch) {
        const uint8_t* f = buf.data() + at;
        const uint32_t len = (uint32_t{f[0]} << 24) | (f[1] << 16) | (f[2] << 8) | f[3];
        if (have - at < 4 + len) break;
        deliver(f, len);
        at += 4 + len;
        ++got;
      }
      std::memmove(buf.data(), buf.data() + at, have - at);
      have -= at;
    }
  }
  ::close(fd);
  Run("del c, handler\n");
  Report(state);
}

void BM_ENet_32B(benchmark::State& s) { BM_ENet(s, 32, false); }
void BM_RecvPerFrame_32B(benchmark::State& s) { BM_Recv(s, 32, false, false); }
void BM_Recv64KiB_32B(benchmark::State& s) { BM_Recv(s, 32, false, true); }
void BM_ENet_1KiB(benchmark::State& s) { BM_ENet(s, 1024, false); }
void BM_RecvPerFrame_1KiB(benchmark::State& s) { BM_Recv(s, 1024, false, false); }
void BM_Recv64KiB_1KiB(benchmark::State& s) { BM_Recv(s, 1024, false, true); }
void BM_ENet_1KiB_Compressed(benchmark::State& s) { BM_ENet(s, 1024, true); }
void BM_RecvPerFrame_1KiB_Compressed(benchmark::State& s) { BM_Recv(s, 1024, true, false); }
void BM_Recv64KiB_1KiB_Compressed(benchmark::State& s) { BM_Recv(s, 1024, true, true); }

}  // namespace

BENCHMARK(BM_ENet_32B)->UseRealTime();
BENCHMARK(BM_RecvPerFrame_32B)->UseRealTime();
BENCHMARK(BM_Recv64KiB_32B)->UseRealTime();
BENCHMARK(BM_ENet_1KiB)->UseRealTime();
BENCHMARK(BM_RecvPerFrame_1KiB)->UseRealTime();
BENCHMARK(BM_Recv64KiB_1KiB)->UseRealTime();
BENCHMARK(BM_ENet_1KiB_Compressed)->UseRealTime();
BENCHMARK(BM_RecvPerFrame_1KiB_Compressed)->UseRealTime();
BENCHMARK(BM_Recv64KiB_1KiB_Compressed)->UseRealTime();

BENCHMARK_MAIN();
