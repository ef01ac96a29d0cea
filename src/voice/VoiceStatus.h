// The outcome of a voice conversion step: what went wrong, in one line.
//
// Readers and converters answer a VoiceStatus; the host entry points turn it
// into their documented negative codes (VoiceConvert.h) and the `rpgcore
// voice` command prints its message.
#pragma once

#include <string>

namespace voice {

enum class VoiceError {
  None,
  // WAV input
  WavNotRiff,      // no "RIFF....WAVE" header
  WavTruncated,    // a chunk runs past the end of the file
  WavNoFormat,     // no "fmt " chunk
  WavNoData,       // no "data" chunk
  WavNotPcm,       // a format tag other than integer PCM
  WavSampleWidth,  // a sample width other than 8, 16, 24 or 32 bits
  WavSampleRate,   // a rate the encoder cannot take (it wants 8000 Hz)
  // AMR storage stream
  AmrNoMagic,      // no "#!AMR\n" at the start
  AmrNoFrame,      // nothing after the header
  AmrUnknownMode,  // the first frame's mode is not one of the 8 speech modes
  AmrShortFrame,   // the stream ends inside the first frame
  AmrCodec,        // opencore-amr could not set up its state
  // Scrambled voice file
  VoiceNoMagic,   // neither "ZWA000" nor "#!AMR\n" at the start
  VoiceTooShort,  // 17 bytes or fewer after the magic
  VoiceBadMask,   // mask length 0, or a mask running past the end
  // Files
  ReadFailed,
  WriteFailed,
  NoAudio,  // too little PCM to make a message of
};

struct VoiceStatus {
  VoiceError error = VoiceError::None;
  std::string message;  // one line, no trailing newline; empty when ok

  bool ok() const { return error == VoiceError::None; }
  static VoiceStatus fail(VoiceError e, std::string text) { return {e, std::move(text)}; }
};

}  // namespace voice
