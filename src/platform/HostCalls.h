// The host bridge, outward: every host method the library calls, as one seam
// (engine/core/Seam.h) of function pointers, HostCalls. The rows are in
// HostMethods.def (class, Java name, JNI signature, C++ form); the four
// members below the table are the calls whose class or method is chosen at
// run time (publisher-SDK functions named by scripts, share plug-ins).
//
// Hosts install their methods with HostSeam::setEngine at start-up:
// host/jni calls the Java classes, host/desktop answers on the workstation.
// Without a host every call answers as a host method that cannot be found:
// false, 0, an empty text, -1 for the speech classes (-1.0 for the volume),
// and nothing done; restartGame is answered on the next frame, so a restart
// asked for without a host still happens.
//
// Threads: calls may come from any thread; hosts make them safe (the JNI host
// attaches a thread that is not attached to the JVM for the call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/core/Seam.h"

namespace rpgcore {

// The host classes a method belongs to (their package paths are build
// settings of the JNI host).
enum class HostClass { Helper, GLView, Activity, Bitmap, Speech, SpeechTransfer, PluginWrapper };
const char* hostClassName(HostClass c);  // "Helper", "GLView", ...

using HostTextMap = std::vector<std::pair<std::string, std::string>>;

struct HostCalls {
#define RPG_HOST(cls, name, sig, R, P) R(*name) P = nullptr;
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  // A static method of the game activity named by a script, taking and
  // returning a text ("(Ljava/lang/String;)Ljava/lang/String;").
  std::string (*callCommonFunc)(const std::string& method, const std::string& text) = nullptr;
  // "initPlugin" of the plug-in wrapper class: the host object of the plug-in
  // class className, as a handle the host keeps (0: none).
  int64_t (*initPlugin)(const std::string& className) = nullptr;
  // The plug-in object's method ("configDeveloperInfo", "share") taking a
  // hash table of texts ("(Ljava/util/Hashtable;)V").
  void (*pluginCallWithMap)(int64_t plugin, const std::string& method,
                            const HostTextMap& map) = nullptr;
  // The plug-in object's "setDebugMode" "(Z)V".
  void (*pluginSetDebugMode)(int64_t plugin, bool on) = nullptr;

  static HostCalls defaults();
  static constexpr auto kMembers = std::tuple_cat(
#define RPG_HOST(cls, name, sig, R, P) std::make_tuple(&HostCalls::name),
#include "src/platform/HostMethods.def"
#undef RPG_HOST
      std::make_tuple(&HostCalls::callCommonFunc, &HostCalls::initPlugin,
                      &HostCalls::pluginCallWithMap, &HostCalls::pluginSetDebugMode));
};

using HostSeam = engine::Seam<HostCalls>;

// The host methods in force.
inline const HostCalls& host() { return HostSeam::get(); }

// ---- the contract's signatures, derived from the C++ forms

template <class T>
struct JniType;
template <>
struct JniType<void> {
  static constexpr std::string_view sig = "V";
};
template <>
struct JniType<bool> {
  static constexpr std::string_view sig = "Z";
};
template <>
struct JniType<int> {
  static constexpr std::string_view sig = "I";
};
template <>
struct JniType<int64_t> {
  static constexpr std::string_view sig = "J";
};
template <>
struct JniType<float> {
  static constexpr std::string_view sig = "F";
};
template <>
struct JniType<double> {
  static constexpr std::string_view sig = "D";
};
template <>
struct JniType<std::string> {
  static constexpr std::string_view sig = "Ljava/lang/String;";
};
template <>
struct JniType<const std::string&> : JniType<std::string> {};
template <>
struct JniType<const std::vector<std::string>&> {
  static constexpr std::string_view sig = "[Ljava/lang/String;";
};

struct SignatureText {
  char text[192] = {};
  size_t size = 0;
  constexpr void add(std::string_view s) {
    for (char c : s) text[size++] = c;
  }
  constexpr std::string_view view() const { return {text, size}; }
};

template <class F>
struct SignatureOf;
template <class R, class... A>
struct SignatureOf<R(A...)> {
  static constexpr SignatureText make() {
    SignatureText s;
    s.add("(");
    (s.add(JniType<A>::sig), ...);
    s.add(")");
    s.add(JniType<R>::sig);
    return s;
  }
  static constexpr SignatureText value = make();
};

// One row of the table, for listings and for the JNI host's lookups.
struct HostMethodRow {
  HostClass cls;
  const char* name;
  const char* signature;
};
// Every row of HostMethods.def, in order.
const std::vector<HostMethodRow>& hostMethodRows();

// ---- calls built on the raw methods

// The size of text in the system font: asks the bitmap class to measure it
// ("measureText"); the host answers through the size notification
// (hostentry::returnTextSizeBitmapDC) during the call. (0, 0) when the host
// gave no answer. One measurement at a time; any thread.
std::pair<float, float> getSizeWithText(const std::string& text, const std::string& font, int size);

}  // namespace rpgcore
