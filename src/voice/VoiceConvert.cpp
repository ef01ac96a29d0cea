// The host's conversion entry points over the in-memory codec and formats.
#include "src/voice/VoiceConvert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "engine/core/Log.h"
#include "src/voice/AmrCodec.h"
#include "src/voice/AmrFormat.h"
#include "src/voice/VoiceFile.h"
#include "src/voice/WavFormat.h"

namespace voice {
namespace {

// Below this the host's recording is too short to keep (a tap on the button).
constexpr size_t kMinPcmBytes = 4000;
// Scrambled data (length byte, mask and stream) of at most this is refused.
constexpr size_t kMinScrambledBytes = 17;

// Supplies the newline that diagnostic lines arrive without. Also what setDiagnosticSink falls
// back to for a null sink.
void stdoutSink(const char* line) { std::printf("%s\n", line); }

// Holds a callable function at all times: it starts as stdoutSink, and setDiagnosticSink swaps a
// null for the same function. That is why diagnostic() calls it without a check. Being atomic, it
// can be replaced while another thread is converting.
std::atomic<DiagnosticSink> g_sink{stdoutSink};

void diagnostic(const char* line) { g_sink.load()(line); }

// Records a failure: the detail for the caller and a line in the engine's log.
int fail(int code, const char* where, VoiceStatus status, VoiceStatus* detail) {
  // Log before the move on the next line, which takes the message text away from status.
  engine::logError("%s error=%d: %s", where, code, status.message.c_str());
  // A null detail is allowed; the caller then has only the code, and the reason is in the log.
  if (detail) *detail = std::move(status);
  return code;
}

int succeed(VoiceStatus* detail) {
  // Overwrites whatever an earlier failure left in a detail object that the caller reuses.
  if (detail) *detail = VoiceStatus{};
  return 0;
}

VoiceStatus encodeWithDiagnostics(const uint8_t* pcm, size_t length, std::vector<uint8_t>* amr) {
  // Goes out before the encoder runs, so a failed encoding still produces this line but not the
  // frame count below.
  diagnostic("Code compiled with VAD option: VAD1");
  VoiceStatus s = encodePcmToAmr(pcm, length, amr);
  if (s.ok()) {
    // Two 20-digit counts and the fixed text come to 63 characters, so 96 leaves room to spare.
    char line[96];
    std::snprintf(line, sizeof line, "Encoded %zu frames, %zu bytes", amrFramesForPcmBytes(length),
                  amr->size());
    diagnostic(line);
  }
  return s;
}

// Only announces the header's parts; writeWavHeader produces the bytes. decodeToWav calls it once
// decoding has succeeded and before the file is opened, so the lines appear even when the write
// then fails.
void headerDiagnostics() {
  diagnostic("WriteWAVEFileHeader start");
  diagnostic("WriteWAVEFileHeader RIFFHEADER");
  diagnostic("WriteWAVEFileHeader WAVEFORMATX");
  diagnostic("WriteWAVEFileHeader XCHUNKHEADER");
}

// Names the file a reader's failure is about.
VoiceStatus about(const std::string& source, VoiceStatus s) {
  // Changes only the text. The error value stays, so the caller can still tell failures apart.
  s.message = source + ": " + s.message;
  return s;
}

// Decodes a plain AMR stream held in memory into the WAV file.
int decodeToWav(const uint8_t* amr, size_t size, const std::string& wavPath, const char* where,
                const std::string& source, VoiceStatus* detail) {
  std::vector<int16_t> wav;
  // The header goes in front of the samples: reserve its room in the samples' buffer.
  constexpr size_t kHeaderSamples = kWavHeaderSize / sizeof(int16_t);
  // 48 header bytes take the place of 24 samples. decodeAmr has to add its samples after these,
  // since the header is later written over the start of the buffer and the whole buffer goes out
  // in one write.
  wav.resize(kHeaderSamples);
  AmrDecodeStats stats;
  VoiceStatus s = decodeAmr(amr, size, &wav, &stats);
  if (!s.ok()) {
    // Only a missing AMR header gives -12. The two first-frame cases print their own line and then
    // share -14 with the remaining decoder errors, which print nothing here.
    switch (s.error) {
      case VoiceError::AmrNoMagic:
        return fail(-12, where, about(source, std::move(s)), detail);
      case VoiceError::AmrNoFrame:
        diagnostic("ReadAMRFrameFirst feof");
        break;
      case VoiceError::AmrShortFrame:
        diagnostic("ReadAMRFrameFirst feof2");
        break;
      default:
        break;
    }
    return fail(-14, where, about(source, std::move(s)), detail);
  }
  // A cut last frame is not a failure: it is logged, and the complete frames before it still
  // become the WAV file with result 0.
  if (stats.tailBytes)
    engine::log("%s: %s: the last frame is cut short (%zu of %d bytes) and left out", where,
                source.c_str(), stats.tailBytes, amrFrameBytes(stats.mode));
  headerDiagnostics();
  auto* bytes = reinterpret_cast<uint8_t*>(wav.data());
  // The size comes from the decoded frame count, not from the buffer, which also contains the
  // header's room. With 320 bytes a frame, 50 frames declare 16000 bytes, one second of sound. The
  // multiplication is done in 64 bits so that writeWavHeader sees the full size and can cap it.
  writeWavHeader(static_cast<uint64_t>(stats.frames) * kAmrFramePcmBytes, bytes);
  switch (writeWholeFile(wavPath, bytes, wav.size() * sizeof(int16_t))) {
    case WriteResult::Ok:
      return succeed(detail);
    case WriteResult::CannotCreate:
      return fail(-15, where,
                  VoiceStatus::fail(VoiceError::WriteFailed, "cannot create " + wavPath), detail);
    // Leaves the switch for the -13 below, keeping a file that could not be completed apart from
    // one that could not be created (-15).
    case WriteResult::CannotWrite:
      break;
  }
  return fail(-13, where, VoiceStatus::fail(VoiceError::WriteFailed, "cannot write " + wavPath),
              detail);
}

// The bytes after "ZWA000" into the WAV file.
int decodeScrambled(const uint8_t* data, size_t size, const std::string& wavPath, const char* where,
                    const std::string& source, VoiceStatus* detail) {
  // 17 bytes are refused and 18 go on to the header check. Because this comes first, a null
  // pointer with size 0 is turned away before anything is read through it.
  if (size <= kMinScrambledBytes)
    return fail(-5, where,
                VoiceStatus::fail(VoiceError::VoiceTooShort,
                                  source + ": voice file is too short (" + std::to_string(size) +
                                      " bytes after its magic, more than 17 are needed)"),
                detail);
  // The view points into data, so data must stay alive until unscrambleVoiceFile has made its own
  // copy.
  VoiceFileView view;
  if (VoiceStatus s = readVoiceBody(data, size, &view); !s.ok())
    return fail(-5, where, about(source, std::move(s)), detail);
  // No check here tells whether the mask was right. A stream that does not come out starting with
  // the AMR header fails inside decodeToWav with -12.
  const std::vector<uint8_t> amr = unscrambleVoiceFile(view);
  return decodeToWav(amr.data(), amr.size(), wavPath, where, source + " (unscrambled)", detail);
}

}  // namespace

void setDiagnosticSink(DiagnosticSink sink) { g_sink.store(sink ? sink : stdoutSink); }

// False can come with bytes already in out, when a read fails partway, so callers must test the
// result before using the contents. An empty file is a success with an empty vector.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  out->clear();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; only ferror separates the two,
  // and it has to be asked before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The temporary name extends path itself, which keeps both in one directory and lets rename
// replace the old file in a single step. Until that step a failure leaves the file at path as it
// was. A size of 0 skips the loop and produces an empty file.
WriteResult writeWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  std::string temp = path + ".tmpXXXXXX";
  // mkstemp fills in the six X characters in place, so temp afterwards holds the real name that
  // rename and unlink need.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return WriteResult::CannotCreate;
  ::fchmod(fd, 0644);
  bool ok = true;
  for (size_t at = 0; ok && at < size;) {
    const ssize_t n = ::write(fd, data + at, size - at);
    // An interrupted call wrote nothing; try again from the same offset.
    if (n < 0 && errno == EINTR) continue;
    // write may take only part of the data. The loop then continues behind it, while a result of 0
    // counts as failure instead of looping forever.
    ok = n > 0;
    if (ok) at += static_cast<size_t>(n);
  }
  // Some write errors are reported only by close, so its result decides too whether the file may
  // replace the old one.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return WriteResult::Ok;
  ::unlink(temp.c_str());
  return WriteResult::CannotWrite;
}

// Unlike the recording entry point below, it sets no minimum length of its own. Encoder and file
// failures share -12, so only detail and the log tell them apart.
int EncodeWAVEDataToAMRFile(const uint8_t* pcm, size_t length, const std::string& amrPath,
                            VoiceStatus* detail) {
  constexpr const char* kWhere = "EncodeWAVEDataToAMRFile";
  std::vector<uint8_t> amr;
  if (VoiceStatus s = encodeWithDiagnostics(pcm, length, &amr); !s.ok())
    return fail(-12, kWhere, std::move(s), detail);
  if (writeWholeFile(amrPath, amr.data(), amr.size()) != WriteResult::Ok)
    return fail(-12, kWhere, VoiceStatus::fail(VoiceError::WriteFailed, "cannot write " + amrPath),
                detail);
  return succeed(detail);
}

// The new audio is encoded first, then joined with the stored message in memory, and the whole
// file is rewritten through writeWholeFile. A failure at any of these steps therefore leaves the
// stored message as it was.
int platform_changePcmDataToEncAmrAndSave(const uint8_t* pcm, size_t length,
                                          const std::string& path, VoiceStatus* detail) {
  constexpr const char* kWhere = "platform_changePcmDataToEncAmrAndSave";
  // Exactly 4000 bytes are still refused; 4001 pass.
  if (!pcm || length <= kMinPcmBytes)
    return fail(-11, kWhere,
                VoiceStatus::fail(VoiceError::NoAudio,
                                  "recording of " + std::to_string(pcm ? length : 0) +
                                      " PCM bytes is too short (more than 4000 are needed)"),
                detail);
  std::vector<uint8_t> amr;
  if (VoiceStatus s = encodeWithDiagnostics(pcm, length, &amr); !s.ok())
    return fail(-12, kWhere, std::move(s), detail);

  // An existing message gets the new audio appended under its own mask.
  std::vector<uint8_t> file;
  const bool exists = ::access(path.c_str(), F_OK) == 0;
  // A file that is there but cannot be read must stop the call. Treated as missing, it would be
  // replaced by a new message and its audio lost.
  if (exists && !readWholeFile(path, &file))
    return fail(-22, kWhere, VoiceStatus::fail(VoiceError::ReadFailed, "cannot read " + path),
                detail);
  // A missing file and an existing empty one both arrive here with no bytes, and both get a new
  // header and mask.
  if (!file.empty()) {
    if (VoiceStatus s = appendVoiceFile(&file, amr.data(), amr.size()); !s.ok())
      return fail(
          -22, kWhere,
          VoiceStatus::fail(s.error, path + " holds no voice message to add to: " + s.message),
          detail);
  } else {
    file = makeVoiceFile(makeVoiceMask(), amr.data(), amr.size());
  }
  if (writeWholeFile(path, file.data(), file.size()) != WriteResult::Ok)
    return fail(-22, kWhere, VoiceStatus::fail(VoiceError::WriteFailed, "cannot write " + path),
                detail);
  return succeed(detail);
}

int DecodeAMRFileToWAVEFile(const std::string& amrPath, const std::string& wavPath,
                            VoiceStatus* detail) {
  constexpr const char* kWhere = "DecodeAMRFileToWAVEFile";
  std::vector<uint8_t> amr;
  if (!readWholeFile(amrPath, &amr))
    return fail(-11, kWhere, VoiceStatus::fail(VoiceError::ReadFailed, "cannot read " + amrPath),
                detail);
  return decodeToWav(amr.data(), amr.size(), wavPath, kWhere, amrPath, detail);
}

int DecodeAMRDataToWAVEFile(const uint8_t* data, size_t size, const std::string& wavPath,
                            VoiceStatus* detail) {
  return decodeScrambled(data, size, wavPath, "DecodeAMRDataToWAVEFile", "voice data", detail);
}

int platform_changeEncAmrToPcmAndSave(const std::string& voicePath, const std::string& wavPath,
                                      VoiceStatus* detail) {
  constexpr const char* kWhere = "platform_changeEncAmrToPcmAndSave";
  std::vector<uint8_t> file;
  // An empty file is reported as unreadable, with the same -21 as a failed read.
  if (!readWholeFile(voicePath, &file) || file.empty())
    return fail(-21, kWhere, VoiceStatus::fail(VoiceError::ReadFailed, "cannot read " + voicePath),
                detail);
  // The plain AMR header is tested first and the file decoded as it is; the two headers differ, so
  // at most one matches.
  if (hasAmrMagic(file.data(), file.size()))
    return decodeToWav(file.data(), file.size(), wavPath, kWhere, voicePath, detail);
  // decodeScrambled expects the bytes after the magic, so the 6 magic bytes are stepped over here.
  if (hasVoiceMagic(file.data(), file.size()))
    return decodeScrambled(file.data() + kVoiceMagicSize, file.size() - kVoiceMagicSize, wavPath,
                           kWhere, voicePath, detail);
  return fail(-21, kWhere,
              VoiceStatus::fail(VoiceError::VoiceNoMagic,
                                voicePath + ": neither a voice file nor an AMR file"),
              detail);
}

}  // namespace voice
