// The conversions the host asks for when a recording is complete and before
// a message plays, with their documented result codes, and the file-level
// steps they are made of. Free functions: any thread may call them.
//
// Each takes an optional `detail` that receives the reason of a failure in
// one line (the `rpgcore voice` command prints it); failures are also
// written to the engine's log. The decoder's and encoder's diagnostic lines
// go to the diagnostic sink (standard output unless replaced).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/voice/VoiceStatus.h"

namespace voice {

// Receives one diagnostic line (no trailing newline). Null restores the
// default, which writes the line to standard output.
using DiagnosticSink = void (*)(const char* line);
void setDiagnosticSink(DiagnosticSink sink);

// Encodes a finished recording (16-bit little-endian mono PCM at 8000 Hz)
// and stores it in the voice file at path: a new file gets a fresh mask;
// an existing one gets the audio appended with its own mask and count.
//   0    done
//   -11  no PCM, or 4000 bytes or less
//   -12  the encoder could not start
//   -22  path cannot be written, or holds something other than a voice file
int platform_changePcmDataToEncAmrAndSave(const uint8_t* pcm, size_t length,
                                          const std::string& path, VoiceStatus* detail = nullptr);

// Turns a voice file (scrambled, or a plain AMR file) into the WAV file the
// host plays.
//   0    done
//   -21  unreadable, empty, or starting with neither "ZWA000" nor "#!AMR\n"
//   -5   scrambled data of 17 bytes or less, or a mask length of 0 or
//        running past the end
//   otherwise the codes of DecodeAMRFileToWAVEFile
int platform_changeEncAmrToPcmAndSave(const std::string& voicePath, const std::string& wavPath,
                                      VoiceStatus* detail = nullptr);

// Writes pcm as a plain AMR file ("#!AMR\n", 12.2 kbit/s frames).
//   0 done; -12 the file cannot be written or the encoder could not start.
int EncodeWAVEDataToAMRFile(const uint8_t* pcm, size_t length, const std::string& amrPath,
                            VoiceStatus* detail = nullptr);

// Decodes a plain AMR file into the game's WAV layout.
//   0    done (a last frame cut short is dropped and logged)
//   -11  the AMR file cannot be read
//   -12  no "#!AMR\n" header
//   -14  no first frame, the file ends inside it, or its mode is not a
//        speech mode (0-7)
//   -15  the WAV file cannot be created
//   -13  the WAV file cannot be written
int DecodeAMRFileToWAVEFile(const std::string& amrPath, const std::string& wavPath,
                            VoiceStatus* detail = nullptr);

// Decodes the bytes after "ZWA000" (mask length, mask, scrambled stream)
// into the WAV file: -5 as for platform_changeEncAmrToPcmAndSave, otherwise
// the codes of DecodeAMRFileToWAVEFile (-12 when the unscrambled stream is
// not AMR).
int DecodeAMRDataToWAVEFile(const uint8_t* data, size_t size, const std::string& wavPath,
                            VoiceStatus* detail = nullptr);

// Whole-file helpers of the above, shared with the command.
bool readWholeFile(const std::string& path, std::vector<uint8_t>* out);
enum class WriteResult { Ok, CannotCreate, CannotWrite };
// Writes through a temporary file beside path, renamed over it when
// complete, so a reader never sees half a file.
WriteResult writeWholeFile(const std::string& path, const uint8_t* data, size_t size);

}  // namespace voice
