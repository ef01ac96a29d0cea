// `rpgcore voice`: voice messages outside the game, for support staff
// inspecting a player's message and for making test messages: WAV to AMR and
// back the way the game converts them, the scrambled voice file packed and
// unpacked, and what any of these files holds.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "engine/core/Log.h"
#include "src/voice/AmrCodec.h"
#include "src/voice/AmrFormat.h"
#include "src/voice/VoiceConvert.h"
#include "src/voice/VoiceFile.h"
#include "src/voice/WavFormat.h"

namespace {

// Turns voice recordings from one form into another and describes them. runVoice silences the
// library, then hands the arguments to one function per action. Inputs are sorted by their leading
// bytes, not their file names; packing takes WAV through PCM and AMR to the scrambled form, and
// unpacking reverses the last step. Helpers returning int give 0 or an exit code whose error is
// already printed, so callers pass a nonzero code straight up.
constexpr const char* kName = "voice";

const char kUsage[] =
    "usage: rpgcore voice encode IN.wav OUT.amr\n"
    "       rpgcore voice decode IN OUT.wav\n"
    "       rpgcore voice pack [--mask HEX] [--append] IN OUT\n"
    "       rpgcore voice unpack IN OUT.amr\n"
    "       rpgcore voice info FILE\n"
    "\n"
    "encode  a WAV file of 8000 Hz PCM (more channels are mixed down, 8, 24 and\n"
    "        32-bit samples scaled to 16) to a plain AMR file, 12.2 kbit/s, as\n"
    "        the game encodes a recording\n"
    "decode  a voice file or a plain AMR file to the WAV file the game plays\n"
    "        (8000 Hz, mono, 16 bits)\n"
    "pack    a WAV or AMR file into a scrambled voice file with a fresh mask, or\n"
    "        with the mask given as hex bytes (--mask 5a17c3e9); --append adds it\n"
    "        to the voice file OUT under OUT's mask, as a second recording would\n"
    "unpack  the AMR stream of a voice file (all its parts) to a plain AMR file\n"
    "info    what a WAV, AMR or voice file holds: format, mode, frames,\n"
    "        duration, mask\n"
    "\n"
    "A file the game would reject fails with the reason and writes nothing.\n";

using Bytes = std::vector<uint8_t>;

// Picks the parser for an input; Unknown ends in an error wherever it is switched on.
enum class Kind { Wav, Amr, Voice, Unknown };

// Looks only at signatures, so a file that gets a kind here can still be refused by its parser.
Kind kindOf(const Bytes& b) {
  if (voice::hasVoiceMagic(b.data(), b.size())) return Kind::Voice;
  if (voice::hasAmrMagic(b.data(), b.size())) return Kind::Amr;
  // "RIFF" fills bytes 0 to 3 and "WAVE" bytes 8 to 11, hence the minimum of 12. The size field
  // between them is not looked at.
  if (b.size() >= 12 && !std::memcmp(b.data(), "RIFF", 4) && !std::memcmp(b.data() + 8, "WAVE", 4))
    return Kind::Wav;
  return Kind::Unknown;
}

// The command speaks for itself: the library's log and diagnostic lines
// would repeat its one-line reasons.
void quietLibrary() {
  // Both sinks stay replaced for the rest of the run. Reasons still reach the user because the
  // functions here print the returned status messages themselves.
  engine::setLogSink([](engine::LogLevel, const std::string&) {});
  voice::setDiagnosticSink([](const char*) {});
}

int readInput(const std::string& path, Bytes* out) {
  if (!voice::readWholeFile(path, out)) return cli::failure(kName, "cannot read " + path);
  return 0;
}

int writeOutput(const std::string& path, const Bytes& data) {
  if (voice::writeWholeFile(path, data.data(), data.size()) != voice::WriteResult::Ok)
    return cli::failure(kName, "cannot write " + path);
  return 0;
}

// Puts the file concerned before the reason, which matters for pack, where either IN or OUT can be
// at fault.
int fail(const std::string& path, const std::string& why) {
  return cli::failure(kName, path + ": " + why);
}

// An AMR frame lasts 20 ms, so 150 frames give "3.00 s".
std::string seconds(size_t frames) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", frames * 0.02);
  return text;
}

std::string hex(const uint8_t* p, size_t n) {
  std::string out;
  // Room for two digits and the terminating zero.
  char two[3];
  for (size_t k = 0; k < n; ++k) {
    // The zero padding keeps two digits per byte: 5 becomes "05", which parseHex can read back.
    std::snprintf(two, sizeof two, "%02x", p[k]);
    out += two;
  }
  return out;
}

// Stricter than a general hex reader: no separators, and 1 to 255 bytes. "5a17c3e9" gives four
// bytes. On failure the output may hold the bytes read so far.
bool parseHex(const std::string& text, Bytes* out) {
  if (text.empty() || text.size() % 2 || text.size() > 2 * 255) return false;
  out->clear();
  for (size_t k = 0; k < text.size(); k += 2) {
    unsigned v;
    // sscanf alone would accept a blank or a sign in place of a digit, as in "+5", so both
    // characters are tested first. The casts are needed because isxdigit is undefined for negative
    // char values.
    if (!std::isxdigit(static_cast<unsigned char>(text[k])) ||
        !std::isxdigit(static_cast<unsigned char>(text[k + 1])) ||
        std::sscanf(text.c_str() + k, "%2x", &v) != 1)
      return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// 16-bit mono PCM bytes of a WAV file the encoder can take.
int pcmOfWav(const std::string& path, const Bytes& file, Bytes* pcm) {
  voice::WavAudio audio;
  if (voice::VoiceStatus s = voice::readWav(file.data(), file.size(), &audio); !s.ok())
    return fail(path, s.message);
  // Nothing here resamples, so another rate is refused instead of being encoded at the wrong
  // speed.
  if (audio.format.sampleRate != voice::kAmrSampleRate)
    return fail(path, "audio is " + std::to_string(static_cast<long>(audio.format.sampleRate)) +
                          " Hz; voice messages are 8000 Hz (resample it first)");
  // A header without audio would otherwise lead to an empty message.
  if (audio.frames == 0) return fail(path, "WAV file holds no samples");
  const std::vector<int16_t> mono = voice::wavToMono16(audio);
  const auto* p = reinterpret_cast<const uint8_t*>(mono.data());
  // The encoder takes bytes, two per sample: one second, 8000 samples, becomes 16000 bytes.
  pcm->assign(p, p + mono.size() * 2);
  return 0;
}

// The AMR stream a WAV or AMR input stands for (a WAV file is encoded).
int amrOfInput(const std::string& path, const Bytes& file, Bytes* amr) {
  switch (kindOf(file)) {
    case Kind::Wav: {
      Bytes pcm;
      if (int rc = pcmOfWav(path, file, &pcm)) return rc;
      if (voice::VoiceStatus s = voice::encodePcmToAmr(pcm.data(), pcm.size(), amr); !s.ok())
        return fail(path, s.message);
      return 0;
    }
    case Kind::Amr: {
      voice::AmrStreamInfo info;
      // An AMR input is only checked, then copied unchanged, so it keeps its own mode and is not
      // encoded a second time.
      if (voice::VoiceStatus s = voice::inspectAmr(file.data(), file.size(), &info); !s.ok())
        return fail(path, s.message);
      *amr = file;
      return 0;
    }
    // Refused so that an already scrambled stream is not scrambled again.
    case Kind::Voice:
      return fail(path, "is already a voice file (unpack it first)");
    case Kind::Unknown:
      break;
  }
  return fail(path, "not a WAV or AMR file");
}

// A voice file's header, its unscrambled stream and what that stream holds.
struct Unscrambled {
  voice::VoiceFileView view;
  Bytes amr;
  voice::AmrStreamInfo info;
};

// Reads the header, unscrambles the data, then inspects the result; each step needs the one
// before. The fields are complete only when this returns 0.
int unscramble(const std::string& path, const Bytes& file, Unscrambled* u) {
  if (voice::VoiceStatus s = voice::readVoiceFile(file.data(), file.size(), &u->view); !s.ok())
    return fail(path, s.message);
  u->amr = voice::unscrambleVoiceFile(u->view);
  // The prefix tells a valid header with a bad stream behind it from a bad header.
  if (voice::VoiceStatus s = voice::inspectAmr(u->amr.data(), u->amr.size(), &u->info); !s.ok())
    return fail(path, "scrambled stream: " + s.message);
  return 0;
}

// The mode is used as an array index, so pass only info filled by a successful inspectAmr.
void printAmr(const voice::AmrStreamInfo& info) {
  // The table is in bits per second: for mode 7, 12200 prints as 12.20 kbit/s.
  std::printf("mode: %d (%.2f kbit/s), %d-byte frames\n", info.mode,
              voice::kAmrBitRate[info.mode] / 1000.0, info.frameBytes);
  std::printf("frames: %zu\n", info.frames);
  std::printf("duration: %s\n", seconds(info.frames).c_str());
  std::printf("parts: %zu\n", info.parts);
  std::printf("skipped bytes: %llu\n", static_cast<unsigned long long>(info.skippedBytes));
  if (info.tailBytes)
    std::printf("last frame: cut short, %zu of %d bytes (left out)\n", info.tailBytes,
                info.frameBytes);
}

// Each kind is parsed completely before its first line is printed, so a rejected file leaves no
// partial report on stdout.
int runInfo(const std::string& path) {
  Bytes file;
  if (int rc = readInput(path, &file)) return rc;
  switch (kindOf(file)) {
    case Kind::Wav: {
      voice::WavAudio a;
      // Unlike encode, this does not insist on 8000 Hz, so it can show why a recording was
      // refused.
      if (voice::VoiceStatus s = voice::readWav(file.data(), file.size(), &a); !s.ok())
        return fail(path, s.message);
      std::printf("file: %s\nkind: WAV\n", path.c_str());
      std::printf("format: PCM, %ld Hz, %u channel%s, %u bits%s\n",
                  static_cast<long>(a.format.sampleRate), a.format.channels,
                  a.format.channels == 1 ? "" : "s", a.format.bitsPerSample,
                  a.defaulted ? " (zero or missing fields took the defaults)" : "");
      std::printf("samples: %zu\n", a.frames);
      // Uses the file's own rate: 12000 frames at 8000 Hz give 1.500 s.
      std::printf("duration: %.3f s\n", a.frames / a.format.sampleRate);
      return 0;
    }
    case Kind::Amr: {
      voice::AmrStreamInfo info;
      if (voice::VoiceStatus s = voice::inspectAmr(file.data(), file.size(), &info); !s.ok())
        return fail(path, s.message);
      std::printf("file: %s\nkind: AMR\n", path.c_str());
      printAmr(info);
      return 0;
    }
    case Kind::Voice: {
      Unscrambled u;
      if (int rc = unscramble(path, file, &u)) return rc;
      std::printf("file: %s\nkind: voice file (scrambled AMR)\n", path.c_str());
      // The mask is printed in the form --mask accepts, so another file can be packed under the
      // same one.
      std::printf("mask: %zu bytes, %s\n", u.view.maskLength,
                  hex(u.view.mask, u.view.maskLength).c_str());
      std::printf("data: %zu bytes\n", u.view.dataSize);
      printAmr(u.info);
      return 0;
    }
    case Kind::Unknown:
      break;
  }
  return fail(path, "not a WAV, AMR or voice file");
}

int runEncode(const std::string& in, const std::string& out) {
  Bytes file, pcm;
  if (int rc = readInput(in, &file)) return rc;
  // Only WAV is accepted here, while pack also takes AMR.
  if (kindOf(file) != Kind::Wav) return fail(in, "not a WAV file (no RIFF/WAVE header)");
  if (int rc = pcmOfWav(in, file, &pcm)) return rc;
  voice::VoiceStatus s;
  if (voice::EncodeWAVEDataToAMRFile(pcm.data(), pcm.size(), out, &s) != 0)
    return cli::failure(kName, s.message);
  // Computed from the PCM size, not read back from OUT: 16000 bytes make 50 frames, or 1.00 s.
  const size_t frames = voice::amrFramesForPcmBytes(pcm.size());
  std::printf("%s: %zu frames, %s, mode 7 (12.2 kbit/s) -> %s\n", in.c_str(), frames,
              seconds(frames).c_str(), out.c_str());
  return 0;
}

int runDecode(const std::string& in, const std::string& out) {
  Bytes file;
  if (int rc = readInput(in, &file)) return rc;
  voice::VoiceStatus s;
  // The library gets the paths and does the conversion; the bytes read above serve only the
  // summary.
  if (voice::platform_changeEncAmrToPcmAndSave(in, out, &s) != 0)
    return cli::failure(kName, s.message);
  // What the decoder went through, for the summary.
  voice::AmrStreamInfo info;
  // Frames of a voice file can be counted only after unscrambling, while a plain AMR file is
  // inspected as it is.
  if (kindOf(file) == Kind::Voice) {
    Unscrambled u;
    unscramble(in, file, &u);
    info = u.info;
  } else {
    voice::inspectAmr(file.data(), file.size(), &info);
  }
  // A cut last frame is a warning on stderr, and the exit code stays 0.
  if (info.tailBytes)
    std::fprintf(stderr,
                 "rpgcore voice: warning: %s: last frame cut short (%zu of %d bytes), left out\n",
                 in.c_str(), info.tailBytes, info.frameBytes);
  std::printf("%s: %zu frames, %s -> %s\n", in.c_str(), info.frames, seconds(info.frames).c_str(),
              out.c_str());
  return 0;
}

// Options may stand before, between or after the two file names, so the names are collected first
// and counted afterwards.
int runPack(const std::vector<std::string>& args) {
  Bytes mask;
  bool append = false;
  std::vector<std::string> files;
  for (size_t k = 0; k < args.size(); ++k) {
    if (args[k] == "--append") {
      append = true;
    } else if (args[k] == "--mask") {
      // The end of the list is tested first, so a trailing --mask does not read past it.
      if (k + 1 == args.size() || !parseHex(args[k + 1], &mask))
        return cli::usageError(kName, "--mask takes 1 to 255 bytes as hex digits (5a17c3e9)");
      // Skips the mask value, which would otherwise count as a file name.
      ++k;
    } else {
      files.push_back(args[k]);
    }
  }
  if (files.size() != 2)
    return cli::usageError(kName, "usage: rpgcore voice pack [--mask HEX] [--append] IN OUT");
  // An empty mask means that none was given; parseHex refuses empty text, so --mask cannot produce
  // one.
  if (append && !mask.empty())
    return cli::usageError(kName, "--append keeps OUT's mask; leave out --mask");
  const std::string& in = files[0];
  const std::string& out = files[1];
  Bytes file, amr;
  if (int rc = readInput(in, &file)) return rc;
  // IN is converted before OUT is read or written, so a bad input leaves an existing voice file as
  // it was.
  if (int rc = amrOfInput(in, file, &amr)) return rc;
  Bytes result;
  if (append) {
    // Appending needs an existing OUT: it is read whole, extended in memory and written back
    // whole.
    if (int rc = readInput(out, &result)) return rc;
    if (voice::VoiceStatus s = voice::appendVoiceFile(&result, amr.data(), amr.size()); !s.ok())
      return fail(out, s.message);
  } else {
    result =
        voice::makeVoiceFile(mask.empty() ? voice::makeVoiceMask() : mask, amr.data(), amr.size());
  }
  if (int rc = writeOutput(out, result)) return rc;
  std::printf("%s -> %s (%zu bytes)\n", in.c_str(), out.c_str(), result.size());
  return 0;
}

int runUnpack(const std::string& in, const std::string& out) {
  Bytes file;
  if (int rc = readInput(in, &file)) return rc;
  Unscrambled u;
  if (int rc = unscramble(in, file, &u)) return rc;
  // Written only after the stream has passed inspection.
  if (int rc = writeOutput(out, u.amr)) return rc;
  std::printf("%s -> %s (%zu frames, %s)\n", in.c_str(), out.c_str(), u.info.frames,
              seconds(u.info.frames).c_str());
  return 0;
}

int runVoice(int argc, char** argv) {
  if (argc < 2)
    return cli::usageError(kName, "missing action (encode, decode, pack, unpack or info)");
  // Has to come before the actions, since they all call into the library.
  quietLibrary();
  const std::string action = argv[1];
  // With no arguments after the action both pointers are equal and the list is empty.
  const std::vector<std::string> args(argv + 2, argv + argc);
  // Shared by the actions that take exactly two paths and no options; pack parses its own list.
  const auto two = [&](const char* usage, int (*run)(const std::string&, const std::string&)) {
    if (args.size() != 2)
      return cli::usageError(kName, std::string("usage: rpgcore voice ") + usage);
    return run(args[0], args[1]);
  };
  if (action == "encode") return two("encode IN.wav OUT.amr", runEncode);
  if (action == "decode") return two("decode IN OUT.wav", runDecode);
  if (action == "unpack") return two("unpack IN OUT.amr", runUnpack);
  if (action == "pack") return runPack(args);
  if (action == "info") {
    if (args.size() != 1) return cli::usageError(kName, "usage: rpgcore voice info FILE");
    return runInfo(args[0]);
  }
  return cli::usageError(kName,
                         "unknown action '" + action + "' (encode, decode, pack, unpack or info)");
}

const cli::Register kRegister({kName, "voice messages: WAV, AMR and voice files", kUsage,
                               runVoice});

}  // namespace
