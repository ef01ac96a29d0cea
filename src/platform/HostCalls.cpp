// The host seam's defaults, its rows and the signature checks.
#include "src/platform/HostCalls.h"

#include <mutex>
#include <type_traits>

#include "src/platform/FrameThread.h"
#include "src/platform/HostEntry.h"

namespace rpgcore {
namespace {

// Every row's written signature is the one its C++ form makes.
#define RPG_HOST(cls, name, sig, R, P)                                   \
  static_assert(SignatureOf<R P>::value.view() == std::string_view(sig), \
                "the JNI signature of " #name " does not match its C++ form");
#include "src/platform/HostMethods.def"
#undef RPG_HOST

// What a host method that cannot be found answers.
template <class F, auto Value>
struct Neutral;
template <class R, class... A, auto Value>
struct Neutral<R(A...), Value> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return static_cast<R>(Value);
  }
};
template <class F>
struct Empty;
template <class R, class... A>
struct Empty<R(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// The speech classes answer -1 when they cannot be found; the rest nothing.
template <HostClass C, class F>
struct Default : Empty<F> {};
template <class F>
struct Default<HostClass::Speech, F> : Neutral<F, -1> {};
template <class F>
struct Default<HostClass::SpeechTransfer, F> : Neutral<F, -1> {};

// Without a host the restart round trip is answered on the next frame.
void answerRestartNextFrame() {
  postToFrameThread([] { hostentry::restartGame(); });
}

}  // namespace

const char* hostClassName(HostClass c) {
  switch (c) {
    case HostClass::Helper:
      return "Helper";
    case HostClass::GLView:
      return "GLView";
    case HostClass::Activity:
      return "Activity";
    case HostClass::Bitmap:
      return "Bitmap";
    case HostClass::Speech:
      return "Speech";
    case HostClass::SpeechTransfer:
      return "SpeechTransfer";
    case HostClass::PluginWrapper:
      return "PluginWrapper";
  }
  return "?";
}

HostCalls HostCalls::defaults() {
  HostCalls c;
#define RPG_HOST(cls, name, sig, R, P) c.name = &Default<HostClass::cls, R P>::call;
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  c.restartGame = answerRestartNextFrame;
  c.callCommonFunc = [](const std::string&, const std::string&) { return std::string(); };
  c.initPlugin = [](const std::string&) -> int64_t { return 0; };
  c.pluginCallWithMap = [](int64_t, const std::string&, const HostTextMap&) {};
  c.pluginSetDebugMode = [](int64_t, bool) {};
  return c;
}

const std::vector<HostMethodRow>& hostMethodRows() {
  static const std::vector<HostMethodRow> rows = {
#define RPG_HOST(cls, name, sig, R, P) {HostClass::cls, #name, sig},
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  };
  return rows;
}

// ---- text measuring

namespace {
struct Measurement {
  std::mutex one;  // one measurement at a time
  std::mutex lock;
  bool waiting = false, answered = false;
  float width = 0, height = 0;
};
Measurement& measurement() {
  static Measurement m;
  return m;
}
}  // namespace

std::pair<float, float> getSizeWithText(const std::string& text, const std::string& font,
                                        int size) {
  Measurement& m = measurement();
  std::lock_guard<std::mutex> one(m.one);
  {
    std::lock_guard<std::mutex> g(m.lock);
    m.waiting = true;
    m.answered = false;
    m.width = m.height = 0;
  }
  host().measureText(text, font, size);
  std::lock_guard<std::mutex> g(m.lock);
  m.waiting = false;
  return m.answered ? std::make_pair(m.width, m.height) : std::make_pair(0.f, 0.f);
}

namespace hostentry {
void returnTextSizeBitmapDC(int width, int height) {
  Measurement& m = measurement();
  std::lock_guard<std::mutex> g(m.lock);
  if (!m.waiting) return;  // an answer nobody asked for
  m.answered = true;
  m.width = static_cast<float>(width);
  m.height = static_cast<float>(height);
}
}  // namespace hostentry

}  // namespace rpgcore
