// `rpgcore voice` as support staff use it: WAV -> AMR -> WAV, packing and
// unpacking a player's message, info, and the one-line failures.
#include <gtest/gtest.h>

#include <cstring>

#include "src/voice/SpeechSignal.h"
#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;
using voicetest::CliRun;
using voicetest::fixture;
using voicetest::runCli;

namespace {

// GoogleTest builds a new fixture object for each test, so dir_ is constructed anew and output
// names such as out.wav can repeat between tests.
class VoiceCli : public ::testing::Test {
 protected:
  std::string q(const std::string& name) const { return "'" + dir_ / name + "'"; }
  voicetest::TempDir dir_;
};

// EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not compile
// in a function that returns one.
std::vector<int16_t> samplesOfWav(const Bytes& file) {
  WavAudio a;
  EXPECT_TRUE(readWav(file.data(), file.size(), &a).ok());
  return wavToMono16(a);
}

void expectHas(const std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
}

}  // namespace

TEST_F(VoiceCli, WavToAmrToWavKeepsTheLengthAndTheSpeech) {
  // 48000 samples at 8000 Hz are 6 s. A frame covers 160 samples (20 ms), which gives the 300
  // frames expected below, and as 48000 divides evenly the decoded WAV can have exactly the
  // input's length.
  const std::vector<int16_t> speech = makeSpeechLikeSignal(8000 * 6, 2);
  voicetest::writeFile(dir_ / "in.wav", makeWav(speech.data(), speech.size()));

  CliRun r = runCli("voice encode " + q("in.wav") + " " + q("out.amr"));
  ASSERT_EQ(r.status, 0) << r.out;
  expectHas(r.out, {"300 frames, 6.00 s, mode 7 (12.2 kbit/s)"});
  EXPECT_EQ(voicetest::countLines(r.out), 1) << "no library chatter: " << r.out;

  r = runCli("voice decode " + q("out.amr") + " " + q("out.wav"));
  ASSERT_EQ(r.status, 0) << r.out;
  expectHas(r.out, {"300 frames, 6.00 s"});
  const std::vector<int16_t> back = samplesOfWav(voicetest::readFile(dir_ / "out.wav"));
  ASSERT_EQ(back.size(), speech.size());
  EXPECT_GT(voicetest::segmentalSnr(speech, back, 40), 5.0) << "see test_codec.cpp for the measure";
}

TEST_F(VoiceCli, InfoShowsWhatAPlayersMessageHolds) {
  CliRun r = runCli("voice info " + fixture("message.voice"));
  ASSERT_EQ(r.status, 0) << r.out;
  // 1606 data bytes are the 6-byte AMR header plus 50 frames of 32 bytes, and 50 frames of 20 ms
  // make 1.00 s.
  expectHas(r.out, {"kind: voice file (scrambled AMR)", "mask: 8 bytes, 5a17c3e9a4b2d681",
                    "data: 1606 bytes", "mode: 7 (12.20 kbit/s), 32-byte frames", "frames: 50",
                    "duration: 1.00 s", "parts: 1", "skipped bytes: 0"});
  r = runCli("voice info " + fixture("message.amr"));
  ASSERT_EQ(r.status, 0) << r.out;
  expectHas(r.out, {"kind: AMR", "frames: 50"});

  const std::vector<int16_t> s = makeSpeechLikeSignal(12000, 1);
  voicetest::writeFile(dir_ / "a.wav", makeWav(s.data(), s.size()));
  r = runCli("voice info " + q("a.wav"));
  ASSERT_EQ(r.status, 0) << r.out;
  expectHas(r.out, {"kind: WAV", "format: PCM, 8000 Hz, 1 channel, 16 bits", "samples: 12000",
                    "duration: 1.500 s"});
}

TEST_F(VoiceCli, UnpackAndPackWithTheSameMaskGiveTheFilesBackByteForByte) {
  CliRun r = runCli("voice unpack " + fixture("message.voice") + " " + q("m.amr"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(voicetest::readFile(dir_ / "m.amr"), voicetest::readFile(fixture("message.amr")));
  // The mask must be the fixture's own, as the info test expects it: the scrambled bytes depend on
  // it, so another mask would give a different file.
  r = runCli("voice pack --mask 5a17c3e9a4b2d681 " + q("m.amr") + " " + q("m.voice"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(voicetest::readFile(dir_ / "m.voice"), voicetest::readFile(fixture("message.voice")));
}

TEST_F(VoiceCli, PackingAWavMakesAMessageTheGameDecodes) {
  const std::vector<int16_t> s = makeSpeechLikeSignal(8000 * 2, 4);
  voicetest::writeFile(dir_ / "a.wav", makeWav(s.data(), s.size()));
  CliRun r = runCli("voice pack " + q("a.wav") + " " + q("a.voice"));
  ASSERT_EQ(r.status, 0) << r.out;
  // 16000 samples give 100 frames and the fixture adds 50. The appended AMR keeps its own 6-byte
  // header, which lands between the frames of the two parts and is what info counts as skipped.
  r = runCli("voice pack --append " + fixture("message.amr") + " " + q("a.voice"));
  ASSERT_EQ(r.status, 0) << r.out;
  r = runCli("voice info " + q("a.voice"));
  expectHas(r.out, {"frames: 150", "parts: 2", "skipped bytes: 6"});
  r = runCli("voice decode " + q("a.voice") + " " + q("a.out.wav"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(voicetest::readFile(dir_ / "a.out.wav").size(), kWavHeaderSize + 150 * 320);

  // The voice file and its plain AMR decode to the same WAV.
  ASSERT_EQ(runCli("voice decode " + fixture("message.voice") + " " + q("v.wav")).status, 0);
  ASSERT_EQ(runCli("voice decode " + fixture("message.amr") + " " + q("p.wav")).status, 0);
  EXPECT_EQ(voicetest::readFile(dir_ / "v.wav"), voicetest::readFile(dir_ / "p.wav"));
}

TEST_F(VoiceCli, ACutLastFrameIsReportedAndLeftOut) {
  Bytes amr = voicetest::readFile(fixture("message.amr"));
  // 1606 - 5 leaves 1601 bytes. The header and 49 whole frames take 6 + 49 * 32 = 1574, so 27
  // bytes of the last frame remain. The exit status still has to be 0.
  amr.resize(amr.size() - 5);
  voicetest::writeFile(dir_ / "cut.amr", amr);
  CliRun r = runCli("voice decode " + q("cut.amr") + " " + q("cut.wav"));
  ASSERT_EQ(r.status, 0) << r.out;
  expectHas(r.out, {"warning:", "last frame cut short (27 of 32 bytes)", "49 frames"});
  r = runCli("voice info " + q("cut.amr"));
  expectHas(r.out, {"frames: 49", "last frame: cut short, 27 of 32 bytes (left out)"});
}

TEST_F(VoiceCli, BadFilesFailWithOneLineAndWriteNothing) {
  const Bytes voice = voicetest::readFile(fixture("message.voice"));
  const Bytes amr = voicetest::readFile(fixture("message.amr"));
  auto cut = [](const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); };
  Bytes zeroMask = voice;
  zeroMask[6] = 0;
  Bytes mode8 = amr;
  // In an AMR file byte 6 is the first frame's header byte: the mode sits above the three low bits
  // and 4 is the quality bit, so this is 0x44.
  mode8[6] = 8 << 3 | 4;
  const std::vector<int16_t> s(800, 0);
  Bytes loud = makeWav(s.data(), s.size());
  // The sample rate is little-endian at offset 24, and 0xAC44 is 44100. Its two upper bytes are
  // already 0 for 8000 Hz.
  loud[24] = 0x44, loud[25] = 0xAC;  // 44100 Hz
  // The cut lengths aim at different checks. With an 8-byte mask the voice header ends at 15: 10
  // bytes stop inside the mask, 20 leave 5 bytes, less than an AMR header, and 31 leave that
  // header plus 10 bytes of a 32-byte frame. The WAV cut at 60 keeps 12 data bytes of 1600.
  struct Case {
    const char* action;
    Bytes input;
    const char* reason;
  } cases[] = {
      {"decode", Bytes(50, 'x'), "neither a voice file nor an AMR file"},
      {"decode", cut(voice, 20), "too short"},
      {"decode", zeroMask, "mask length of 0"},
      {"decode", cut(voice, 7 + 8 + 6 + 10), "ends inside its first frame"},
      {"decode", mode8, "mode 8, not one of the speech modes"},
      {"unpack", cut(voice, 10), "runs past its end"},
      {"unpack", amr, "not a voice file"},
      {"encode", cut(makeWav(s.data(), s.size()), 60), "cut short"},
      {"encode", loud, "44100 Hz"},
      {"encode", amr, "not a WAV file"},
      {"pack", Bytes(30, 0), "not a WAV or AMR file"},
      {"pack", voice, "already a voice file"},
      {"info", Bytes{'Z', 'W', 'A', '0', '0', '0', 40, 1}, "runs past its end"},
      {"info", Bytes(3, 0), "not a WAV, AMR or voice file"},
  };
  for (const Case& c : cases) {
    voicetest::writeFile(dir_ / "in", c.input);
    const std::string out = std::strcmp(c.action, "info") ? " " + q("out") : "";
    const CliRun r = runCli(std::string("voice ") + c.action + " " + q("in") + out);
    EXPECT_EQ(r.status, 1) << c.action << " " << c.reason << "\n" << r.out;
    EXPECT_EQ(voicetest::countLines(r.out), 1) << r.out;
    EXPECT_EQ(r.out.rfind("rpgcore voice: ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.reason << "\n" << r.out;
    // All cases share the name out, so a file left by one case would also fail the later ones.
    EXPECT_FALSE(voicetest::exists(dir_ / "out")) << c.action << " " << c.reason;
  }
  const CliRun missing = runCli("voice info " + q("nothing-here"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("cannot read"), std::string::npos) << missing.out;
}

TEST_F(VoiceCli, UsageMistakesExitTwo) {
  // Status 2 marks a wrong command line, against 1 for a file that cannot be used. --append with
  // --mask is among the mistakes: an appended part goes under the mask already in the file.
  for (const char* args :
       {"voice", "voice frobnicate", "voice encode onlyone", "voice info a b", "voice pack a",
        "voice pack --mask zz a b", "voice pack --mask a b", "voice pack --append --mask 01 a b"}) {
    const CliRun r = runCli(args);
    EXPECT_EQ(r.status, 2) << args << "\n" << r.out;
    EXPECT_EQ(voicetest::countLines(r.out), 1) << args << "\n" << r.out;
  }
  const CliRun help = runCli("voice --help");
  EXPECT_EQ(help.status, 0);
  expectHas(help.out, {"rpgcore voice encode IN.wav OUT.amr", "rpgcore voice info FILE"});
}
