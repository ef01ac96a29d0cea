// `rpgcore net` as a game developer uses it: a recorded session printed
// frame by frame, damaged and foreign files, and the local server answering
// a client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "src/net/RecordFile.h"
#include "src/net/Socket.h"
#include "tests/support/GamePeer.h"
#include "tests/support/RunCommand.h"
#include "tests/unit/net/NetTestUtil.h"

using namespace rpgcore;

namespace {

// Gives each test its own temporary directory, so recordings from one test cannot be seen by
// another, and removes it with everything inside afterwards.
class NetCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/rpgcore_net_cli_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

}  // namespace

// The printed length is the payload plus three bytes for the flag and the command: 4 gives 7, 0
// gives 3 and 40 gives 43. Without --bytes, 16 payload bytes are shown and "..." marks the rest.
TEST_F(NetCli, ReplayPrintsEveryFrameWithItsFirstBytes) {
  const std::string file = path("s.rec");
  ASSERT_TRUE(CreateRecordFile(file, 99));
  const std::string big(40, '\x07');
  // The payload begins with zero bytes, so its size is passed explicitly; taking it as a C string
  // would give length 0.
  ASSERT_TRUE(AppendRecord(file, 1001, reinterpret_cast<const uint8_t*>("\0\0\0\x07"), 4));
  ASSERT_TRUE(AppendRecord(file, 65535, nullptr, 0));
  ASSERT_TRUE(AppendRecord(file, 3, reinterpret_cast<const uint8_t*>(big.data()), big.size()));
  testsupport::CommandResult r = testsupport::runRpgcore("net replay '" + file + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out,
            file +
                ": header 99, 3 records\n"
                "frame 1: length 7, flag 0, command 1001 (0x03e9), payload 4 bytes: 00 00 00 07\n"
                "frame 2: length 3, flag 0, command 65535 (0xffff), payload 0 bytes\n"
                "frame 3: length 43, flag 0, command 3 (0x0003), payload 40 bytes: 07 07 07 07 "
                "07 07 07 07 07 07 07 07 07 07 07 07 ...\n");
  r = testsupport::runRpgcore("net replay --bytes 2 '" + file + "'");
  EXPECT_NE(r.out.find("payload 40 bytes: 07 07 ...\n"), std::string::npos) << r.out;
}

TEST_F(NetCli, ReplayOfADamagedFileShowsTheWholeRecordsThenFails) {
  const std::string file = path("cut.rec");
  ASSERT_TRUE(CreateRecordFile(file, 1));
  ASSERT_TRUE(AppendRecord(file, 5, reinterpret_cast<const uint8_t*>("abc"), 3));
  {
    // The inner block closes the stream, so the damaged tail is on disk before the command reads
    // the file.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    // The bytes are command 6 in two bytes, size 16 in four, low byte first, then only "xy". The
    // count of 8 is needed because the literal contains zeros.
    out.write("\x06\0\x10\0\0\0xy", 8);  // a record of 16 bytes cut at 2
  }
  testsupport::CommandResult r = testsupport::runRpgcore("net replay '" + file + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("frame 1: length 6, flag 0, command 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rpgcore net: " + file +
                       " stops at byte 16: a record's payload is cut off (the 1 records before "
                       "it are shown)"),
            std::string::npos)
      << r.out;

  // The temporary stream is destroyed at the end of the statement, so the file is complete when
  // replay opens it. A foreign file and bad arguments exit with 2, while a cut or missing file
  // exits with 1.
  std::ofstream(path("other.rec")) << "RIFF....";
  r = testsupport::runRpgcore("net replay '" + path("other.rec") + "'");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "rpgcore net: " + path("other.rec") + " is not a record file\n");
  r = testsupport::runRpgcore("net replay '" + path("missing.rec") + "'");
  EXPECT_EQ(r.status, 1);
  r = testsupport::runRpgcore("net replay");
  EXPECT_EQ(r.status, 2);
  r = testsupport::runRpgcore("net serve --port 70000");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "rpgcore net: --port takes a port number from 0 to 65535\n");
}

TEST_F(NetCli, ServeAnswersAClientAndStopsByItself) {
  // The time limit makes the server end by itself, which the final read loop depends on. Joining
  // stderr to stdout puts all of its messages in the one pipe.
  const std::string cmd = std::string(RPGCORE_BINARY_DIR) + "/rpgcore net serve --seconds 2 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  // fgets blocks until the server prints its first line. That line also tells the client which
  // port to use, since the command names none.
  ASSERT_NE(fgets(line, sizeof line, p), nullptr);
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(line, "listening on 127.0.0.1:%u", &port), 1) << line;
  {
    CSocket* s = new CSocket();
    s->Connect("127.0.0.1", port);
    ASSERT_TRUE(nettest::socketUntil(*s, [&] { return s->GetIsConnected(); }));
    const std::string frame = testsupport::ClientFrame(77, "hi");
    s->Send(reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int>(frame.size()));
    // The echo may arrive in pieces, so the test waits until the whole frame is buffered before
    // reading it in one go.
    ASSERT_TRUE(
        nettest::socketUntil(*s, [&] { return s->Size() >= static_cast<int>(frame.size()); }));
    std::string back(frame.size(), '\0');
    s->Read(static_cast<int>(back.size()), reinterpret_cast<uint8_t*>(back.data()));
    EXPECT_EQ(back, frame) << "the frame comes back";
    s->Disconnect();
    s->Process();
    // The socket is made with new and given up through release(), not delete; s must not be used
    // after this.
    s->release();
  }
  // Reading goes on until the pipe closes, which happens when the server exits, so pclose then
  // collects its exit status without cutting its output short.
  std::string rest;
  while (fgets(line, sizeof line, p)) rest += line;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_NE(rest.find("connection accepted"), std::string::npos) << rest;
  // The frame for "hi" has 4 length bytes, 1 flag byte, 2 command bytes and 2 payload bytes: 9 in
  // total.
  EXPECT_NE(rest.find("stopped: 1 connections, 1 frames, 9 bytes received"), std::string::npos)
      << rest;
}
