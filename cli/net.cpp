// `rpgcore net`: the game's network traffic outside the game. `replay` prints
// a packet record file (what a game recorded with CreateRecFile and
// WriteRecFile) frame by frame; `serve` runs the loopback game-server peer
// the tests use, for a game developer's manual tests against a local server.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cli/Command.h"
#include "src/net/NetFunctions.h"
#include "src/net/RecordFile.h"
#include "tests/support/GamePeer.h"

namespace {

// Offers two unrelated tools behind one command, and run picks between them by the second word.
// Replay reads a whole record file into memory, prints each record as a frame and only then
// reports where a damaged file stops. Serve starts a GamePeer, prints its ports and sleeps in
// short steps until a signal or the time limit ends it. Both return the exit status directly, and
// the signal handler shares nothing with serve but one flag.
constexpr const char* kName = "net";

const char kUsage[] =
    "usage: rpgcore net replay [--bytes N] FILE\n"
    "       rpgcore net serve [--port N] [--seconds S] [--quiet]\n"
    "\n"
    "replay  prints a packet record file frame by frame, as the game would get\n"
    "        the frames back: length field, flag, command, payload size and the\n"
    "        first N payload bytes (16 by default, 0 for all). A file cut short\n"
    "        or damaged is printed up to the damage, then fails with where and why.\n"
    "serve   runs a game server on 127.0.0.1 and ::1 (never another address):\n"
    "        it echoes every frame a client sends, and takes control commands\n"
    "        (command 65534, one byte string: the format [\"s\"]) to send scripted\n"
    "        frames or misbehave, separated by ';':\n"
    "          echo on|off, send CMD HEX, sendz CMD HEX, fill CMD N [z],\n"
    "          burst CMD K N [z], frame LEN FLAG HEX, raw HEX, bytewise on|off,\n"
    "          wait MS, close, reset, stopreading\n"
    "        It also keeps a port that refuses connects and one that never\n"
    "        answers them. --port picks its port (default: a free one);\n"
    "        --seconds stops it after S seconds (default: at Ctrl-C); --quiet\n"
    "        prints only the ports.\n";

// A limit of 0 means all bytes. The bytes 41 42 0a with a limit of 2 give "41 42 ...", where the
// dots tell that something was left out.
std::string hexBytes(const std::string& s, size_t n) {
  std::string out;
  char t[4];
  const size_t shown = n == 0 ? s.size() : std::min(n, s.size());
  for (size_t i = 0; i < shown; ++i) {
    // Without the cast a byte from 80 upwards could be a negative char and print as ffffff80,
    // which the four-character buffer would cut to "fff".
    std::snprintf(t, sizeof t, "%02x", static_cast<unsigned char>(s[i]));
    out += (i ? " " : "") + std::string(t);
  }
  if (shown < s.size()) out += " ...";
  return out;
}

// Accepts 0 to max and writes the result only on success, so a default survives a bad value. errno
// is cleared first because strtol sets it on overflow but never resets it. The test end == text
// catches a text without digits.
bool parseCount(const char* text, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// Parsing starts at 2, after "net" and "replay". A lone dash counts as a file name, since only a
// dash with something behind it is treated as an option.
int replay(int argc, char** argv) {
  long bytes = 16;
  const char* file = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--bytes")) {
      if (i + 1 >= argc || !parseCount(argv[++i], rpgcore::kMaxRecordPayload, &bytes))
        return cli::usageError(kName, "--bytes takes a count from 0 to 40960");
    } else if (argv[i][0] == '-' && argv[i][1]) {
      return cli::usageError(kName, std::string("unknown option ") + argv[i]);
    } else if (file) {
      return cli::usageError(kName, "replay takes one file");
    } else {
      file = argv[i];
    }
  }
  if (!file) return cli::usageError(kName, "replay needs a record file");
  rpgcore::RecordFile rec;
  std::string why;
  // Decides by the exact wording of the reason, so that text has to stay the same in
  // ReadRecordFile. A file of the wrong kind is a usage error; other reasons are failures.
  if (!rpgcore::ReadRecordFile(file, &rec, &why))
    return why == "not a record file"
               ? cli::usageError(kName, std::string(file) + " is not a record file")
               : cli::failure(kName, std::string("cannot read ") + file);
  std::printf("%s: header %d, %zu records\n", file, rec.header, rec.records.size());
  size_t n = 0;
  for (const rpgcore::RecordedPacket& p : rec.records) {
    ++n;
    // The length is the payload plus 3, so a payload of 5 bytes prints length 8 and an empty one
    // prints length 3.
    std::printf("frame %zu: length %zu, flag 0, command %u (0x%04x), payload %zu bytes%s%s\n", n,
                p.payload.size() + 3, p.command, p.command, p.payload.size(),
                p.payload.empty() ? "" : ": ",
                hexBytes(p.payload, static_cast<size_t>(bytes)).c_str());
  }
  // Checked after the loop on purpose: the readable records are already on the screen when the
  // command fails with the byte where reading stopped.
  if (rec.end != rpgcore::RecordFile::End::Complete)
    return cli::failure(
        kName, std::string(file) + " stops at byte " + std::to_string(rec.endOffset) + ": " +
                   rpgcore::RecordEndText(rec.end) + " (the " + std::to_string(rec.records.size()) +
                   " records before it are shown)");
  return 0;
}

// This type is what a signal handler may write, and volatile makes the waiting loop read it afresh
// each time.
volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

int serve(int argc, char** argv) {
  // Zero means "not given" for both: any free port, and no time limit. That is why an explicit
  // --seconds 0 is refused below while --port 0 is allowed.
  long port = 0, seconds = 0;
  bool quiet = false;
  for (int i = 2; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--port")) {
      if (i + 1 >= argc || !parseCount(argv[++i], 65535, &port))
        return cli::usageError(kName, "--port takes a port number from 0 to 65535");
    } else if (!std::strcmp(argv[i], "--seconds")) {
      if (i + 1 >= argc || !parseCount(argv[++i], 86400 * 365, &seconds) || seconds == 0)
        return cli::usageError(kName, "--seconds takes a positive number of seconds");
    } else if (!std::strcmp(argv[i], "--quiet")) {
      quiet = true;
    } else {
      return cli::usageError(kName, std::string("unknown argument ") + argv[i]);
    }
  }
  testsupport::GamePeer peer;
  if (!quiet)
    peer.setLog([](const std::string& line) {
      std::printf("%s\n", line.c_str());
      // Output to a pipe or file is held back in a buffer, so without the flush a script watching
      // the log would see lines late.
      std::fflush(stdout);
    });
  std::string why;
  if (!peer.start(static_cast<uint16_t>(port), &why)) return cli::failure(kName, why);
  // The joined text is a temporary that lives until the end of this statement, so its c_str()
  // stays valid for the call.
  std::printf("listening on 127.0.0.1:%u%s\n", peer.port(),
              peer.hasIPv6() ? (" and [::1]:" + std::to_string(peer.port())).c_str() : "");
  std::printf("refusing port %u, silent port %u, control command %u\n", peer.refusingPort(),
              peer.silentPort(), testsupport::GamePeer::kControl);
  // Lets a script that started the server read the ports at once, even with --quiet.
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // Uses a monotonic clock, so changing the system time does not shorten or stretch the run.
  const int64_t end = seconds ? rpgcore::MonotonicMilliseconds() + seconds * 1000 : 0;
  // The flag and the deadline are looked at about every 50 ms, which is the delay to expect after
  // Ctrl-C.
  while (!g_stop && (!end || rpgcore::MonotonicMilliseconds() < end))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Stopped before the counts are read, so the summary covers the whole run.
  peer.stop();
  const testsupport::GamePeer::Stats s = peer.stats();
  std::printf("stopped: %d connections, %d frames, %lld bytes received\n", s.connections, s.frames,
              static_cast<long long>(s.bytes));
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2)
    return cli::usageError(kName, "which one: replay or serve (see rpgcore net --help)");
  if (!std::strcmp(argv[1], "replay")) return replay(argc, argv);
  if (!std::strcmp(argv[1], "serve")) return serve(argc, argv);
  return cli::usageError(kName, std::string("unknown subcommand ") + argv[1]);
}

// Registers the command before main starts; the usage text is passed along so that main can print
// it for --help.
const cli::Register kRegister({kName, "print packet record files, run a local game server", kUsage,
                               run});

}  // namespace
