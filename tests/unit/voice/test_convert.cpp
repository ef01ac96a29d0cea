// The host's conversion entry points on real files: a finished recording
// into a voice file (new and appended), a voice file into the WAV the host
// plays, and the result codes of every refusal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "src/voice/AmrCodec.h"
#include "src/voice/SpeechSignal.h"
#include "src/voice/VoiceConvert.h"
#include "src/voice/VoiceFile.h"
#include "src/voice/WavFormat.h"
#include "tests/unit/voice/VoiceTestUtil.h"

using namespace voice;
using voicetest::Bytes;

namespace {

// Lies at namespace scope so that the captureless sink lambda in SetUp can reach it. The lines
// stay in the order they arrived, which the checks on the first line and on the full list rely on.
std::vector<std::string> g_diagnostics;

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    g_diagnostics.clear();
    setDiagnosticSink([](const char* line) { g_diagnostics.push_back(line); });
  }
  // The sink outlives the fixture, so it is taken away here. Otherwise later tests in the same
  // program would go on adding lines to the list.
  void TearDown() override { setDiagnosticSink(nullptr); }

  // The WAV file's samples after its 48-byte header.
  static std::vector<int16_t> samplesOf(const Bytes& wav) {
    // The file must hold at least the header: the subtraction is unsigned, and a shorter file
    // would wrap round to a huge sample count.
    std::vector<int16_t> s((wav.size() - kWavHeaderSize) / 2);
    std::memcpy(s.data(), wav.data() + kWavHeaderSize, s.size() * 2);
    return s;
  }

  voicetest::TempDir dir_;
};

}  // namespace

TEST_F(Convert, RecordingBecomesAScrambledFileThatPlaysBack) {
  // 16000 samples are two seconds at 8 kHz. A frame covers 160 samples, so the sizes below count
  // 16000 / 160 = 100 frames.
  const std::vector<int16_t> speech = makeSpeechLikeSignal(8000 * 2, 1);
  const Bytes pcm = voicetest::pcmBytes(speech);
  const std::string message = dir_ / "msg";
  ASSERT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), pcm.size(), message), 0);
  EXPECT_EQ(g_diagnostics.front(), "Code compiled with VAD option: VAD1");

  const Bytes file = voicetest::readFile(message);
  VoiceFileView v;
  ASSERT_TRUE(readVoiceFile(file.data(), file.size(), &v).ok());
  EXPECT_EQ(v.maskLength % 4, 0u);
  // The stream inside the voice file is the AMR magic and then 100 frames of 32 bytes each.
  EXPECT_EQ(v.dataSize, kAmrMagicSize + 100 * 32);
  // Collecting the names, rather than counting entries, makes a failure print which file was left
  // behind.
  EXPECT_EQ(std::vector<std::string>(), [&] {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().filename() != "msg") left.push_back(e.path().filename());
    return left;
  }()) << "no work files are left beside the message";

  ASSERT_EQ(platform_changeEncAmrToPcmAndSave(message, message + ".wav"), 0);
  const Bytes wav = voicetest::readFile(message + ".wav");
  // Each frame decodes to 160 samples of 2 bytes, so the sound is 100 * 320 = 32000 bytes, as long
  // as the PCM that went in.
  ASSERT_EQ(wav.size(), kWavHeaderSize + 100 * 320);
  uint8_t header[kWavHeaderSize];
  writeWavHeader(100 * 320, header);
  EXPECT_EQ(0, std::memcmp(wav.data(), header, kWavHeaderSize));

  // The same audio as decoding the unscrambled AMR directly.
  const Bytes amr = unscrambleVoiceFile(v);
  std::vector<int16_t> direct;
  ASSERT_TRUE(decodeAmr(amr.data(), amr.size(), &direct).ok());
  // The samples must match exactly, with no tolerance: both ways decode the same stream, so one
  // byte unscrambled wrongly would show up here.
  EXPECT_EQ(samplesOf(wav), direct);
}

TEST_F(Convert, ASecondRecordingIsAppendedUnderTheFirstMask) {
  // 8000 samples make 50 frames and the 4000 of the second recording make 25, which gives the 50 +
  // 25 expected at the end.
  const Bytes a = voicetest::pcmBytes(makeSpeechLikeSignal(8000, 1));
  const Bytes b = voicetest::pcmBytes(makeSpeechLikeSignal(4000, 2));
  const std::string message = dir_ / "msg";
  ASSERT_EQ(platform_changePcmDataToEncAmrAndSave(a.data(), a.size(), message), 0);
  const Bytes first = voicetest::readFile(message);
  ASSERT_EQ(platform_changePcmDataToEncAmrAndSave(b.data(), b.size(), message), 0);
  const Bytes both = voicetest::readFile(message);
  ASSERT_GT(both.size(), first.size());
  // This form of std::equal reads as many bytes from the second range as the first one holds, so
  // the size check before it has to be fatal.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), both.begin())) << "the first part stays";

  ASSERT_EQ(platform_changeEncAmrToPcmAndSave(message, dir_ / "out.wav"), 0);
  EXPECT_EQ(voicetest::readFile(dir_ / "out.wav").size(), kWavHeaderSize + (50 + 25) * 320)
      << "both parts play, the second part's header skipped";
}

TEST_F(Convert, ShortRecordingsAreRefused) {
  const Bytes pcm(4001, 0);
  // 4000 bytes is the longest recording refused and 4001, further down, the shortest accepted. A
  // null pointer gets the same code even with a sufficient length.
  EXPECT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), 4000, dir_ / "a"), -11);
  EXPECT_EQ(platform_changePcmDataToEncAmrAndSave(nullptr, 8000, dir_ / "b"), -11);
  EXPECT_FALSE(voicetest::exists(dir_ / "a"));
  ASSERT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), 4001, dir_ / "c"), 0);
  const Bytes file = voicetest::readFile(dir_ / "c");
  // 4001 bytes hold 2000 whole samples, and 2000 / 160 = 12.5 is rounded up to 13 frames. The 7 is
  // the six-byte tag plus the length byte at index 6, which says how many mask bytes follow.
  EXPECT_EQ(file.size(), 7 + file[6] + kAmrMagicSize + 13 * 32) << "4001 bytes make 13 frames";
}

TEST_F(Convert, AppendingToSomethingElseIsRefusedAndLeavesItAlone) {
  // Long enough to pass the length check, so the refusals below come from the file at the path and
  // not from the recording.
  const Bytes pcm(8000, 0);
  struct Case {
    const char* name;
    Bytes content;
  } cases[] = {
      {"plain AMR", {'#', '!', 'A', 'M', 'R', '\n', 0x3C}},
      {"mask length 0", {'Z', 'W', 'A', '0', '0', '0', 0, 1, 2, 3}},
      {"mask past the end", {'Z', 'W', 'A', '0', '0', '0', 30, 1, 2, 3}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
  };
  for (const Case& c : cases) {
    const std::string path = dir_ / "existing";
    voicetest::writeFile(path, c.content);
    // A fresh status for each case, so that a message left by the case before cannot satisfy the
    // check.
    VoiceStatus why;
    EXPECT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), pcm.size(), path, &why), -22)
        << c.name;
    EXPECT_FALSE(why.message.empty()) << c.name;
    EXPECT_EQ(voicetest::readFile(path), c.content) << c.name;
  }
  EXPECT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), pcm.size(), dir_ / "no/such/dir"),
            -22);
}

TEST_F(Convert, AnEmptyFileAtThePathStartsAFreshMessage) {
  // endRecord empties the path before the host's save, so that it starts afresh.
  const std::string path = dir_ / "msg";
  voicetest::writeFile(path, {});
  const Bytes pcm(8000, 0);
  ASSERT_EQ(platform_changePcmDataToEncAmrAndSave(pcm.data(), pcm.size(), path), 0);
  VoiceFileView v;
  const Bytes file = voicetest::readFile(path);
  EXPECT_TRUE(readVoiceFile(file.data(), file.size(), &v).ok());
}

TEST_F(Convert, PlainAmrFilesPlayWithoutUnscrambling) {
  // 3200 samples make 20 frames, the count used in the last check.
  const Bytes pcm = voicetest::pcmBytes(makeSpeechLikeSignal(3200, 3));
  ASSERT_EQ(EncodeWAVEDataToAMRFile(pcm.data(), pcm.size(), dir_ / "m.amr"), 0);
  ASSERT_EQ(platform_changeEncAmrToPcmAndSave(dir_ / "m.amr", dir_ / "m.wav"), 0);
  ASSERT_EQ(DecodeAMRFileToWAVEFile(dir_ / "m.amr", dir_ / "n.wav"), 0);
  EXPECT_EQ(voicetest::readFile(dir_ / "m.wav"), voicetest::readFile(dir_ / "n.wav"));
  EXPECT_EQ(voicetest::readFile(dir_ / "m.wav").size(), kWavHeaderSize + 20 * 320);
}

TEST_F(Convert, BadVoiceFilesGiveTheirCodesAndWriteNothing) {
  const Bytes pcm = voicetest::pcmBytes(makeSpeechLikeSignal(3200, 3));
  Bytes amr;
  ASSERT_TRUE(encodePcmToAmr(pcm.data(), pcm.size(), &amr).ok());
  const Bytes mask = {9, 8, 7, 6};
  // Layout: 6 tag bytes, the length byte, 4 mask bytes, then the scrambled stream from offset 11.
  // The cuts and patches below count on these offsets.
  const Bytes good = makeVoiceFile(mask, amr.data(), amr.size());
  auto cut = [](const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
  };
  Bytes zeroMask = good;
  zeroMask[6] = 0;
  Bytes longMask = cut(good, 40);
  // The length byte now claims 200 mask bytes in a file of 40.
  longMask[6] = 200;
  Bytes notAmr = makeVoiceFile(mask, pcm.data(), 200);
  Bytes mode9 = amr;
  // The byte after the magic is the first frame's header, which carries the mode in bits 3 to 6.
  mode9[kAmrMagicSize] = 9 << 3;
  Bytes headerOnly(kAmrMagic, kAmrMagic + kAmrMagicSize);
  // The cut at 7 + 4 + 6 + 20 = 37 keeps the voice header, the AMR magic and 20 bytes of a 32-byte
  // frame. Cutting the plain AMR at 20 leaves 14 bytes of its first frame.
  struct Case {
    const char* name;
    Bytes file;
    int code;
  } cases[] = {
      {"empty", {}, -21},
      {"garbage", Bytes(100, 0x42), -21},
      {"magic cut", cut(good, 4), -21},
      {"17 bytes after the magic", cut(good, 6 + 17), -5},
      {"mask length 0", zeroMask, -5},
      {"mask past the end", longMask, -5},
      {"unscrambled stream is not AMR", notAmr, -12},
      {"stream cut inside its first frame", cut(good, 7 + 4 + 6 + 20), -14},
      {"plain AMR, header only", headerOnly, -14},
      {"plain AMR, first frame of mode 9", mode9, -14},
      {"plain AMR, first frame cut", cut(amr, 20), -14},
  };
  for (const Case& c : cases) {
    const std::string in = dir_ / "in", out = dir_ / "out.wav";
    voicetest::writeFile(in, c.file);
    VoiceStatus why;
    EXPECT_EQ(platform_changeEncAmrToPcmAndSave(in, out, &why), c.code) << c.name;
    EXPECT_FALSE(why.message.empty()) << c.name;
    EXPECT_EQ(why.message.find('\n'), std::string::npos) << c.name;
    // The cases share one output path, so a file written by one of them would fail the later ones
    // too.
    EXPECT_FALSE(voicetest::exists(out)) << c.name;
  }
  // The two entry points number a missing input differently: -21 here, -11 from the plain AMR
  // decoder.
  EXPECT_EQ(platform_changeEncAmrToPcmAndSave(dir_ / "missing", dir_ / "out.wav"), -21);
  EXPECT_EQ(DecodeAMRFileToWAVEFile(dir_ / "missing", dir_ / "out.wav"), -11);
  voicetest::writeFile(dir_ / "x.amr", Bytes(good.begin(), good.end()));
  // The plain decoder does not unscramble: a voice file starts with its own tag instead of the AMR
  // magic and is refused.
  EXPECT_EQ(DecodeAMRFileToWAVEFile(dir_ / "x.amr", dir_ / "out.wav"), -12);
  EXPECT_EQ(DecodeAMRDataToWAVEFile(good.data() + 6, 17, dir_ / "out.wav"), -5);
}

TEST_F(Convert, WavThatCannotBeWrittenGivesItsCode) {
  const Bytes pcm = voicetest::pcmBytes(makeSpeechLikeSignal(3200, 3));
  ASSERT_EQ(EncodeWAVEDataToAMRFile(pcm.data(), pcm.size(), dir_ / "m.amr"), 0);
  // A parent folder that does not exist gives -15, a folder standing at the target itself -13.
  EXPECT_EQ(DecodeAMRFileToWAVEFile(dir_ / "m.amr", dir_ / "no/such/dir.wav"), -15);
  ::mkdir((dir_ / "taken.wav").c_str(), 0755);  // a folder where the file would go
  EXPECT_EQ(DecodeAMRFileToWAVEFile(dir_ / "m.amr", dir_ / "taken.wav"), -13);
}

TEST_F(Convert, FirstFrameProblemsPrintTheReadersDiagnostics) {
  const Bytes header(kAmrMagic, kAmrMagic + kAmrMagicSize);
  voicetest::writeFile(dir_ / "a.amr", header);
  DecodeAMRFileToWAVEFile(dir_ / "a.amr", dir_ / "a.wav");
  Bytes cut = header;
  // A frame header byte with 2 of the bytes that should follow. The first file ends before any
  // frame header, this one inside the frame, and each has its own diagnostic.
  cut.insert(cut.end(), {0x3C, 1, 2});
  voicetest::writeFile(dir_ / "b.amr", cut);
  DecodeAMRFileToWAVEFile(dir_ / "b.amr", dir_ / "b.wav");
  EXPECT_EQ(g_diagnostics,
            (std::vector<std::string>{"ReadAMRFrameFirst feof", "ReadAMRFrameFirst feof2"}));
}
