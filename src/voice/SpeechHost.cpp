// The speech host's defaults: a host without a speech class.
#include "src/voice/SpeechHost.h"

namespace voice {
namespace {

int noStartRecord(const std::string&) { return -1; }
int noEndRecord(int) { return -1; }
int noStartPlay(const std::string&) { return -1; }
int noEndPlay() { return -1; }
// Outside 0..2, so beginRecord leaves the permission unchanged.
int noPermission() { return -1; }
void noSetVolume(float) {}
float noGetVolume() { return -1.0f; }
int noGetLimit() { return -1; }
void noSetLimit(int) {}

template <class F>
F orDefault(F given, F fallback) {
  return given ? given : fallback;
}

SpeechHost merged(const SpeechHost& h) {
  // Filled by position, so the order must match the members of SpeechHost. Several share a type:
  // swapping startRecord and startPlay would still compile.
  return SpeechHost{orDefault(h.startRecord, noStartRecord),
                    orDefault(h.endRecord, noEndRecord),
                    orDefault(h.startPlay, noStartPlay),
                    orDefault(h.endPlay, noEndPlay),
                    orDefault(h.requestRecordPermission, noPermission),
                    orDefault(h.setPlayVolume, noSetVolume),
                    orDefault(h.getPlayVolume, noGetVolume),
                    orDefault(h.getRecordTimeLimit, noGetLimit),
                    orDefault(h.setRecordTimeLimit, noSetLimit)};
}

SpeechHost& current() {
  // Starts with the defaults, so speechHost() works before anything is installed.
  static SpeechHost host = merged(SpeechHost{});
  return host;
}

}  // namespace

// Replaces the whole set: a member left null goes back to its default, not to the method installed
// before. Nothing locks this, so it must not run alongside engine calls.
void setSpeechHost(const SpeechHost& h) { current() = merged(h); }

const SpeechHost& speechHost() { return current(); }

}  // namespace voice
