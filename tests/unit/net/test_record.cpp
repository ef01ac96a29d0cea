// Packet record files: the scrambled format, recording from the packet
// handler, replay without a server, and damaged files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/files/FileUtils.h"
#include "src/net/NetClient.h"
#include "src/net/RecordFile.h"
#include "tests/unit/net/NetTestUtil.h"

using namespace rpgcore;
using nettest::frame;
using nettest::frameUntil;
using nettest::RecordingListener;
using nettest::sendControl;

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, the file utilities' writable path meanwhile.
class TempDir {
 public:
  // mkdtemp writes the chosen name over the X's, so tmpl must be a writable array. The writable
  // path is set on the shared FileUtils instance, which lets tests name files without a folder.
  TempDir() {
    char tmpl[] = "/tmp/rpgcore_net_record_XXXXXX";
    path_ = mkdtemp(tmpl);
    engine::FileUtils::getInstance()->setWritablePath(path_ + "/");
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the bytes are in the
  // file when the next call reads them.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lays out one stored record by hand: command in 2 bytes and payload length in 4, both low byte
// first, then the scrambled payload. record(1, "one") is 01 00 03 00 00 00 and 3 more bytes.
std::string record(uint16_t command, const std::string& plain) {
  std::string r;
  r.push_back(static_cast<char>(command));
  r.push_back(static_cast<char>(command >> 8));
  const uint32_t n = static_cast<uint32_t>(plain.size());
  for (int i = 0; i < 4; ++i) r.push_back(static_cast<char>(n >> (8 * i)));
  std::string stored(plain.size(), '\0');
  ScrambleRecord(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                 reinterpret_cast<uint8_t*>(stored.data()));
  return r + stored;
}

// The length 7 is given because the text holds zero bytes: three letters, then the header value 7
// in 4 bytes, low byte first.
const std::string kHeader7 = std::string("REC\x07\0\0\0", 7);

}  // namespace

TEST(RecordFormat, PayloadsAreScrambledByteByByte) {
  const uint8_t plain[] = {0x01, 0x02};
  uint8_t stored[2];
  ScrambleRecord(plain, 2, stored);
  // The first byte has no predecessor and takes the key; the second is mixed with the complement
  // of the plain byte before it: 02 XOR FE is FC.
  EXPECT_EQ(stored[0], 0x01 ^ kRecordKey);
  EXPECT_EQ(stored[1], 0xFC) << "02 XOR the complement of 01";

  std::mt19937 rng(16);
  std::vector<uint8_t> data(5000), back(5000), mixed(5000);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  ScrambleRecord(data.data(), data.size(), mixed.data());
  UnscrambleRecord(mixed.data(), mixed.size(), back.data());
  EXPECT_EQ(back, data);
}

TEST(RecordFormat, ANegativeHeaderIsStoredAsZeroAndAnotherMagicIsNoRecordFile) {
  TempDir dir;
  ASSERT_TRUE(CreateRecordFile(dir / "a.rec", -5));
  EXPECT_EQ(readAll(dir / "a.rec"), std::string("REC\0\0\0\0", 7));
  RecordFile f;
  EXPECT_TRUE(ReadRecordFile(dir / "a.rec", &f, nullptr));
  EXPECT_EQ(f.header, 0);
  EXPECT_TRUE(f.records.empty());

  // A wrong letter before a full header, a file that ends inside the header, and an empty file get
  // the same answer.
  for (const std::string& bad :
       {std::string("RED\0\0\0\0", 7), std::string("REC\0"), std::string()}) {
    std::string why;
    writeAll(dir / "b.rec", bad);
    EXPECT_FALSE(ReadRecordFile(dir / "b.rec", &f, &why));
    EXPECT_EQ(why, "not a record file");
  }
  EXPECT_FALSE(CreateRecordFile(dir / "no/such/folder.rec", 1));
}

TEST(RecordFormat, ReadingStopsAtADamagedRecordAndKeepsTheOnesBefore) {
  const std::string good = record(1, "one") + record(2, "") + record(3, std::string(300, 't'));
  std::string negative = record(4, "xx");
  // Bytes 2 to 5 of a record are its length; all FF reads as -1.
  negative[2] = negative[3] = negative[4] = negative[5] = '\xff';
  std::string over = record(4, "xx");
  const uint32_t big = kMaxRecordPayload + 1;
  // One more than the limit, written over the same 4 bytes. Two payload bytes follow, yet the
  // expected end is BadLength: the length is judged before the payload is looked for.
  for (int i = 0; i < 4; ++i) over[2 + i] = static_cast<char>(big >> (8 * i));
  // The tails end the file at different places: 3 bytes stop within the 6 of command and length,
  // and 10 bytes hold those 6 with 4 of the 8 in "cut here".
  struct Case {
    std::string tail;
    RecordFile::End end;
  } cases[] = {
      {"", RecordFile::End::Complete},
      {std::string("\x05\0\x02", 3), RecordFile::End::CutField},
      {negative, RecordFile::End::BadLength},
      {over, RecordFile::End::BadLength},
      {record(4, "cut here").substr(0, 10), RecordFile::End::CutPayload},
  };
  for (const Case& c : cases) {
    const std::string bytes = kHeader7 + good + c.tail;
    RecordFile f;
    ASSERT_TRUE(ParseRecordFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &f));
    EXPECT_EQ(f.header, 7);
    ASSERT_EQ(f.records.size(), 3u) << RecordEndText(c.end);
    EXPECT_EQ(f.records[0].payload, "one");
    EXPECT_EQ(f.records[1].payload, "");
    EXPECT_EQ(f.records[2].command, 3);
    EXPECT_EQ(f.records[2].payload, std::string(300, 't'));
    EXPECT_EQ(f.end, c.end);
    // The offset is that of the damaged record's first byte, or the file's end when nothing is
    // damaged: 7 + 9 + 6 + 306 = 328.
    EXPECT_EQ(f.endOffset, kHeader7.size() + good.size());
  }
}

class Recording : public nettest::PeerTest {};

TEST_F(Recording, ASessionRecordedFromTheHandlerReplaysFrameForFrameWithoutAServer) {
  TempDir dir;
  std::vector<nettest::Delivered> live;
  {
    // The inner block destroys this client before the replay, which then runs on a fresh one that
    // never connected.
    nettest::ClientFixture f;
    RecordingListener& listener = f.listener;
    CNetClient& client = f.client;
    // delivered already holds the current packet when onPacket runs, so packets 3, 6 and so on up
    // to 33 go unrecorded: 11 of 33, leaving 22. The loop that fills live uses i + 1 for the same
    // count.
    listener.onPacket = [&](int) {
      if (listener.delivered.size() % 3 != 0) client.WriteRecFile();  // the script picks
    };
    ASSERT_NO_FATAL_FAILURE(connect(client));
    ASSERT_TRUE(client.CreateRecFile("session.rec", 4321));
    EXPECT_EQ(client.RecordFilePath(), dir / "session.rec");
    sendControl(client, "burst 7 30 50; fill 8 40000 z; send 9 ; fill 10 1");
    ASSERT_TRUE(frameUntil(client, [&] { return listener.delivered.size() == 33; }));
    client.WriteRecFile();  // no packet is current: nothing
    client.StopRecord();
    EXPECT_EQ(client.RecordFilePath(), "");
    for (size_t i = 0; i < listener.delivered.size(); ++i)
      if ((i + 1) % 3 != 0) live.push_back(listener.delivered[i]);
  }
  ASSERT_EQ(live.size(), 22u);

  nettest::LogCapture log;
  nettest::ClientFixture f;
  RecordingListener& listener = f.listener;
  CNetClient& client = f.client;
  // A recording is open while the replay runs; that its file stays at the bare header size shows
  // that WriteRecFile wrote nothing during the replay.
  ASSERT_TRUE(client.CreateRecFile("other.rec", 1));
  listener.onPacket = [&](int) { client.WriteRecFile(); };  // a replay records nothing
  EXPECT_EQ(client.Replay("session.rec"), 4321);
  EXPECT_TRUE(log.has("Record packet num:22")) << log.all();
  EXPECT_TRUE(listener.delivered.empty()) << "delivery waits for the next step";
  client.ProcessServerPacket();
  ASSERT_EQ(listener.delivered.size(), 22u) << "replay has no budget and needs no connection";
  for (size_t i = 0; i < live.size(); ++i) {
    EXPECT_EQ(listener.delivered[i].command, live[i].command) << i;
    EXPECT_EQ(listener.delivered[i].payload, live[i].payload) << i;
  }
  EXPECT_EQ(readAll(dir / "other.rec").size(), kRecordFileHeader);
  client.ProcessServerPacket();
  EXPECT_EQ(listener.delivered.size(), 22u) << "a replay is delivered once";
}

TEST(Replay, BadFilesGiveMinusOneAndCutFilesKeepTheirWholeRecords) {
  TempDir dir;
  nettest::LogCapture log;
  nettest::ClientFixture f;
  RecordingListener& listener = f.listener;
  CNetClient& client = f.client;
  EXPECT_EQ(client.Replay("missing.rec"), -1);
  writeAll(dir / "red.rec", std::string("RED\0\0\0\0", 7) + record(1, "x"));
  EXPECT_EQ(client.Replay("red.rec"), -1);
  EXPECT_TRUE(log.has("ERROR: ReplayFile a bad file")) << log.all();
  EXPECT_FALSE(client.IsReplayPending());

  // 8 bytes of the last record are its 6 of command and length plus 2 of 3 payload bytes. This
  // file is replayed by its full path, session.rec by its bare name; Replay has to open both.
  writeAll(dir / "cut.rec",
           kHeader7 + record(1, "a") + record(2, "b") + record(3, "ccc").substr(0, 8));
  EXPECT_EQ(client.Replay(dir / "cut.rec"), 7);
  EXPECT_TRUE(log.has("Record packet num:2")) << log.all();
  EXPECT_TRUE(log.has("a record's payload is cut off")) << log.all();
  client.ProcessServerPacket();
  ASSERT_EQ(listener.delivered.size(), 2u);
  EXPECT_EQ(listener.delivered[1].payload, "b");
}
