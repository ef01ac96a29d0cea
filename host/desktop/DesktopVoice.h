// The desktop host's speech class: a recorder and a player standing in for a
// phone's microphone and speaker, so voice messages can be recorded and
// played on a workstation and in headless tests.
//
// Recording (static_startRecord ... static_endRecord). The microphone hears,
// by the settings in Config/host.ini:
//   record.source = speech [SEED [SECONDS]]  a generated speech-like take
//                                            (default: seed 1, 10 s)
//                 | FILE.wav                 a WAV file, relative to the work
//                                            directory or absolute; any rate,
//                                            channel count and sample width
//   record.device = sdl [NAME]               the sound card's capture device
//                                            (SDL2) instead of the source
// A source is heard from its start at every recording, then silence. What
// the microphone hears goes to the library as a phone's recorder streams
// it: 16-bit mono PCM at 8000 Hz in blocks of 20 ms through the bridge's
// record data entry, each with its format block. Ending with save encodes
// the recording into its path through the bridge's encode entry and reports
// it saved; ending without save drops it. The time limit (seconds;
// record.limit, default 60; 0 or less: none) stops the capture, and the
// recording stays open until the library ends it.
//
// Playback (static_startPlay, static_endPlay). The message is decoded into
// its path + ".wav" through the bridge's decode entry, read, and "played":
// the samples, scaled by the play volume in force as they play, are written
// to play.output (default "played.wav", inside the work directory) when the
// playback ends or is stopped. An ending is reported through the bridge's
// play-ended entry, after the file is written. play.device = sdl [NAME] also
// plays them on the sound card (SDL2), which then sets the pace; the card
// gets the whole message at the volume in force when it starts.
//
// Pace (voice.pace):
//   step      (default) audio follows the game's clock: each host turn hears
//             or plays the time of the frames drawn since the last one, on
//             the frame-loop thread; a fixed-step run is deterministic, and
//             the save is encoded and reported inside static_endRecord.
//   realtime  audio follows the wall clock on threads of the host's own, as
//             a phone's recorder and player do; the save is encoded and
//             reported from a thread too.
//
// Permission (microphone = granted | denied | ask; default granted): "ask"
// answers the request with 0 (shown) and gives the answer
// (microphone.answer = granted | denied; default granted) on the next host
// turn through the bridge's permission entry. Recording without permission
// fails.
//
// Codes the host answers besides 0: 1 no microphone permission, 2 a path
// outside the work directory, 3 the source cannot be read, 4 the sound
// device cannot be opened, 5 the message's WAV cannot be read; and the
// encode and decode entries' own codes as they come.
//
// Threads and locks: the rows may be called from any thread (the library
// calls them on the frame-loop thread). The recorder's lock is never held
// while calling the bridge or while waiting for one of its threads, so the
// library may take its own lock in a notification at any moment.
#pragma once

#include <string>

namespace rpgcore {
struct HostCalls;
}

namespace host {

struct DesktopSettings;

namespace voicehost {

enum Code : int {
  kNoPermission = 1,
  kPathRefused = 2,
  kNoSource = 3,
  kNoDevice = 4,
  kNotPlayable = 5,
};

// Frame-loop thread, at install: reads the settings and fills the speech
// class's rows of calls. Stops what a previous install left running.
void install(const DesktopSettings& settings, const std::string& workDir,
             rpgcore::HostCalls& calls);
// Frame-loop thread, once per host turn: seconds is the game time of the
// frames drawn since the last turn (0 in the background). Hears and plays
// that much audio at the step pace; gives a pending permission answer.
void turn(double seconds);
// Stops recording (dropped) and playback, and waits for the voice threads.
void shutdown();

}  // namespace voicehost
}  // namespace host
