// The Android contract in a real JVM: OpenJDK started through the invocation
// API with -Xcheck:jni, the JNI host library loaded by the Java side, every
// host method called with its real signature (the Java stand-ins declare
// them), every native driven from Java, from the engine's thread and from
// threads of the host's own, with texts outside the Basic Multilingual Plane.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <jni.h>
#include <unistd.h>

#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/base/Scheduler.h"
#include "engine/core/Log.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/files/FileUtils.h"
#include "host/jni/JniHost.h"
#include "host/jni/JniSupport.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/DesString.h"
#include "src/platform/HostCalls.h"
#include "src/platform/HostEntry.h"
#include "src/voice/SimpleSpeechEngine.h"

namespace {

namespace fs = std::filesystem;
using rpgcore::host;

// Four bytes in UTF-8 and a surrogate pair (D83D DE00) in UTF-16. JNI's own modified UTF-8 would
// write it as two three-byte sequences instead, so a conversion that went through that form would
// change the text and fail the comparisons.
const char kEmoji[] = "\xF0\x9F\x98\x80";  // U+1F600, outside the BMP
const char kClef[] = "\xF0\x9D\x84\x9E";   // U+1D11E
const char kHan[] = "\xE4\xB8\xAD";        // U+4E2D

JavaVM* g_vm = nullptr;
// Belongs to the thread that created the VM. A JNIEnv is valid on its own thread only, so the
// helpers below that use it must not be called from a std::thread started in a test.
JNIEnv* g_env = nullptr;
// Guards g_jvmOutput and g_log together: host threads can print or log while the test's thread
// reads.
std::mutex g_outputLock;
std::string g_jvmOutput;  // what the JVM printed (-Xcheck:jni warnings)
// Grows over the whole run. No test clears it, so a search through logText() also sees lines
// logged by earlier tests.
std::vector<std::string> g_log;

// Handed to the VM as its vfprintf. Text beyond 4095 characters of one message is cut, while the
// result is the full formatted length, as vfprintf itself would report.
jint JNICALL captureJvmOutput(FILE*, const char* format, va_list args) {
  char buf[4096];
  int n = vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> g(g_outputLock);
  g_jvmOutput += buf;
  return n;
}

// Takes the slash form of a class name and returns a local reference that the caller releases. A
// failed lookup leaves a Java exception pending, which is cleared here because few JNI calls are
// allowed while one is pending.
jclass findClass(const char* path) {
  jclass c = g_env->FindClass(path);
  EXPECT_NE(c, nullptr) << path;
  if (!c) g_env->ExceptionClear();
  return c;
}

// Call it straight after a call into Java. It turns a pending exception into a test failure and
// clears it, so the JNI calls that follow are legal again.
bool raised(const char* where) {
  if (!g_env->ExceptionCheck()) return false;
  g_env->ExceptionDescribe();
  g_env->ExceptionClear();
  ADD_FAILURE() << where << " raised";
  return true;
}

// Calls a static Java method (a native or a stand-in helper).
template <class R, class... A>
R callStatic(const char* cls, const char* name, const char* sig, A... args) {
  // The arguments travel through C varargs, so nothing compares them with sig: they must already
  // have the JNI types it names. Smaller types are promoted on the way (jfloat to double, jboolean
  // to int), which the Call...Method functions expect.
  jclass c = findClass(cls);
  jmethodID m = c ? g_env->GetStaticMethodID(c, name, sig) : nullptr;
  EXPECT_NE(m, nullptr) << cls << "." << name << " " << sig;
  if (!m) {
    // A failed method lookup also leaves an exception pending. With no class the lookup was
    // skipped and clearing does nothing.
    g_env->ExceptionClear();
    if (c) g_env->DeleteLocalRef(c);
    // R{} does not compile for void, so the two returns have to be separated at compile time.
    if constexpr (!std::is_void_v<R>)
      return R{};
    else
      return;
  }
  if constexpr (std::is_void_v<R>) {
    g_env->CallStaticVoidMethod(c, m, args...);
    raised(name);
    g_env->DeleteLocalRef(c);
  } else {
    R r{};
    // Just these three result types have a branch. Another R would compile, call nothing and
    // return its zero value, so a new result type needs its own line here.
    if constexpr (std::is_same_v<R, jint>) r = g_env->CallStaticIntMethod(c, m, args...);
    if constexpr (std::is_same_v<R, jboolean>) r = g_env->CallStaticBooleanMethod(c, m, args...);
    // An object comes back as a local reference that now belongs to the caller; readJava() and
    // takeCalls() release theirs.
    if constexpr (std::is_same_v<R, jobject>) r = g_env->CallStaticObjectMethod(c, m, args...);
    raised(name);
    g_env->DeleteLocalRef(c);
    return r;
  }
}

// A Java text made here, released by the scope.
class JText {
 public:
  // Made as a temporary inside a call's argument list, the reference lives until the end of the
  // full expression, which is after the Java method has returned.
  explicit JText(const std::string& s) : s_(hostjni::newString(g_env, s)) {}
  ~JText() { g_env->DeleteLocalRef(s_); }
  operator jstring() const { return s_; }

 private:
  jstring s_;
};

// Consumes its argument: the local reference is deleted once the text is copied, so the caller
// must not use s again. A null s has no reference to delete.
std::string readJava(jstring s) {
  std::string out;
  hostjni::readString(g_env, s, out);
  if (s) g_env->DeleteLocalRef(s);
  return out;
}

// Slash-separated for FindClass. The test that lists the natives passes dotted names instead,
// because it hands them to a Java helper as text.
const char kRecord[] = "com/game/lib/HostRecord";
const char kHelper[] = "com/game/lib/GameHelper";
const char kRenderer[] = "com/game/lib/GameRenderer";
const char kGLView[] = "com/game/lib/GameGLSurfaceView";
const char kSpeech[] = "com/game/voice/SpeechRecorder";
const char kTransfer[] = "com/game/voice/SpeechTransfer";
const char kRecognition[] = "com/game/voice/RecognitionCallback";
const char kShare[] = "com/game/plugin/ShareWrapper";
const char kThreads[] = "JniTestThreads";

std::vector<std::string> takeCalls() {
  auto a =
      static_cast<jobjectArray>(callStatic<jobject>(kRecord, "takeCalls", "()[Ljava/lang/String;"));
  std::vector<std::string> out;
  // Null after a failed or raising call, which callStatic() has already reported; the caller then
  // compares against an empty list.
  if (!a) return out;
  for (jsize i = 0; i < g_env->GetArrayLength(a); ++i)
    out.push_back(readJava(static_cast<jstring>(g_env->GetObjectArrayElement(a, i))));
  g_env->DeleteLocalRef(a);
  return out;
}

void answer(const std::string& name, const std::string& value) {
  callStatic<void>(kRecord, "answer", "(Ljava/lang/String;Ljava/lang/String;)V",
                   JText(name).operator jstring(), JText(value).operator jstring());
}

// The test framework runs SetUp() before the first test and TearDown() after the last, so all
// tests share one VM, one loaded library and one engine state.
class Jvm : public ::testing::Environment {
 public:
  void SetUp() override {
    // The option below points into this string, so it has to stay alive until JNI_CreateJavaVM
    // returns.
    std::string classPath = std::string("-Djava.class.path=") + RPGCORE_JAVA_PATH;
    JavaVMOption options[] = {
        {classPath.data(), nullptr},
        {const_cast<char*>("-Xcheck:jni"), nullptr},
        {const_cast<char*>("-Xrs"), nullptr},  // the test's signals stay its own
        {const_cast<char*>("vfprintf"), reinterpret_cast<void*>(captureJvmOutput)},
    };
    // The 4 is the number of options and must follow the array above. JNI_FALSE makes an option
    // the VM does not know fail the start instead of being ignored.
    JavaVMInitArgs args{JNI_VERSION_10, 4, options, JNI_FALSE};
    ASSERT_EQ(JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&g_env), &args), JNI_OK);
    // Installed before the library is loaded, so that lines logged during loading are captured
    // too.
    engine::setLogSink([](engine::LogLevel, const std::string& line) {
      std::lock_guard<std::mutex> g(g_outputLock);
      g_log.push_back(line);
    });
    // The host loads the library; its JNI_OnLoad installs the host's methods.
    callStatic<void>(kRecord, "load", "(Ljava/lang/String;)V",
                     JText(RPGCORE_JNI_LIBRARY).operator jstring());
    // Shows that the library Java loaded is the copy this program calls into, since it holds the
    // same VM. A second copy would keep its own state, and the tests would look at the wrong one.
    ASSERT_EQ(hostjni::javaVM(), g_vm);
  }
  void TearDown() override {
    std::lock_guard<std::mutex> g(g_outputLock);
    // -Xcheck:jni reports every misuse (a leaked local, a pending exception,
    // a wrong type) as a warning or a fatal error.
    EXPECT_EQ(g_jvmOutput.find("WARNING"), std::string::npos) << g_jvmOutput;
    EXPECT_EQ(g_jvmOutput.find("FATAL"), std::string::npos) << g_jvmOutput;
  }
};
// Registered by a namespace-scope initialiser, thus before the tests run. The framework takes
// ownership of the object and deletes it.
const auto* const g_jvmEnvironment = ::testing::AddGlobalTestEnvironment(new Jvm);

std::string logText() {
  std::lock_guard<std::mutex> g(g_outputLock);
  std::string all;
  for (const auto& l : g_log) all += l + "\n";
  return all;
}

// ---- every host method, with its real signature

template <class T>
T argFor(int i);
// The argFor values depend on the argument's position, so two swapped arguments of the same type
// change the recorded text. The second string, for instance, starts with "s1-" and the first with
// "s0-".
template <>
std::string argFor<std::string>(int i) {
  return "s" + std::to_string(i) + "-" + kEmoji;
}
template <>
int argFor<int>(int i) {
  return 10 + i;
}
// Neighbouring positions get opposite values: index 0 is true, index 1 is false.
template <>
bool argFor<bool>(int i) {
  return i % 2 == 0;
}
// Larger than 32 bits can hold, so a value narrowed to int on the way would print differently.
template <>
int64_t argFor<int64_t>(int i) {
  return 1234567890123LL + i;
}
template <>
float argFor<float>(int i) {
  return 0.5f + static_cast<float>(i);
}
template <>
std::vector<std::string> argFor<std::vector<std::string>>(int i) {
  return {std::string("a") + kEmoji, "b" + std::to_string(i)};
}

// The argument as the Java stand-in prints it.
std::string shown(const std::string& s) { return s; }
std::string shown(int v) { return std::to_string(v); }
std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(int64_t v) { return std::to_string(v); }
std::string shown(float v) {
  char b[32];
  snprintf(b, sizeof b, "%.1f", static_cast<double>(v));
  return b;
}
// Matches the form in which Java prints a list: square brackets, with a comma and a space between
// elements.
std::string shown(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + v[i];
  return s + "]";
}

struct Answer {
  std::string text;
};
template <class R>
Answer answerFor(const std::string& name) {
  if constexpr (std::is_same_v<R, std::string>) return {"r-" + name + "-" + kClef + kHan};
  if constexpr (std::is_same_v<R, bool>) return {"true"};
  if constexpr (std::is_same_v<R, int>) return {"42"};
  // This is 2^33 + 1, so a result cut to 32 bits would arrive as 1.
  if constexpr (std::is_same_v<R, int64_t>) return {"8589934593"};
  if constexpr (std::is_same_v<R, float>) return {"0.25"};
  if constexpr (std::is_same_v<R, double>) return {"1.5E9"};
  return {""};
}
template <class R>
void expectAnswer(const std::string& name, const R& got) {
  if constexpr (std::is_same_v<R, std::string>) {
    EXPECT_EQ(got, "r-" + name + "-" + kClef + kHan);
  } else if constexpr (std::is_same_v<R, bool>) {
    EXPECT_TRUE(got) << name;
  } else if constexpr (std::is_same_v<R, int>) {
    EXPECT_EQ(got, 42) << name;
  } else if constexpr (std::is_same_v<R, int64_t>) {
    EXPECT_EQ(got, 8589934593LL) << name;
  } else if constexpr (std::is_same_v<R, float>) {
    // Exact comparison is fine because 0.25 has an exact float representation.
    EXPECT_EQ(got, 0.25f) << name;
  } else {
    EXPECT_EQ(got, 1.5e9) << name;
  }
}

// Expands the types and their positions side by side: for <int, bool> it builds {argFor<int>(0),
// argFor<bool>(1)}, which is {10, false}.
template <class... T, size_t... I>
std::tuple<T...> argsFor(std::index_sequence<I...>) {
  return std::tuple<T...>{argFor<T>(static_cast<int>(I))...};
}

template <class R, class... A>
void checkRow(const std::string& name, R (*fn)(A...)) {
  // Decaying turns a parameter such as const std::string& into std::string, so the tuple owns its
  // values and the same ones can be printed and then passed to fn.
  auto args = argsFor<std::decay_t<A>...>(std::index_sequence_for<A...>{});
  std::string expected = name + "(";
  bool first = true;
  // The fold over the comma operator runs left to right, so `first` suppresses the comma before
  // the first argument only. A row `f` taking (int, bool) yields "f(10,false)".
  std::apply(
      [&](const auto&... a) { ((expected += (first ? "" : ",") + shown(a), first = false), ...); },
      args);
  expected += ")";
  if constexpr (!std::is_void_v<R>) answer(name, answerFor<R>(name).text);
  if constexpr (std::is_void_v<R>) {
    std::apply(fn, args);
  } else {
    R got = std::apply(fn, args);
    expectAnswer<R>(name, got);
  }
  // Comparing the whole list also catches a method that reached Java twice or not at all.
  EXPECT_EQ(takeCalls(), std::vector<std::string>{expected}) << name;
}

TEST(JniContract, EveryHostMethodIsCalledWithItsSignature) {
  takeCalls();
  size_t rows = 0;
// Each row of the included table becomes one checkRow() call. Result and parameter types are
// deduced from the function pointer in host(), so the macro's R and P go unused here.
#define RPG_HOST(cls, name, sig, R, P) \
  checkRow(#name, host().name);        \
  ++rows;
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  // The rows expanded at compile time must equal in number those of the table the program reads at
  // run time.
  EXPECT_EQ(rows, rpgcore::hostMethodRows().size());
  EXPECT_EQ(logText().find("not found"), std::string::npos) << logText();
}

TEST(JniContract, CallsChosenAtRunTime) {
  takeCalls();
  answer("shareToFriends", std::string("ok") + kEmoji);
  EXPECT_EQ(host().callCommonFunc("shareToFriends", std::string("x") + kEmoji),
            std::string("ok") + kEmoji);
  // A function Java does not have gives an empty text and a log line rather than a pending
  // exception.
  EXPECT_EQ(host().callCommonFunc("noSuchFunction", "x"), "");
  EXPECT_NE(logText().find("noSuchFunction"), std::string::npos) << "the failed lookup is logged";

  int64_t plugin = host().initPlugin("com/game/plugin/ShareQQ");
  // The calls below need a valid handle, so the test stops here when it is zero.
  ASSERT_NE(plugin, 0);
  host().pluginCallWithMap(plugin, "share", {{"title", std::string("t") + kEmoji}, {"a", "b"}});
  host().pluginCallWithMap(plugin, "configDeveloperInfo", {{"appId", "1"}});
  host().pluginCallWithMap(plugin, "noSuchMethod", {{"k", "v"}});  // nothing
  host().pluginSetDebugMode(plugin, true);
  // The request does reach Java and is recorded, but an unknown plugin gives handle 0.
  EXPECT_EQ(host().initPlugin("com/game/plugin/Unknown"), 0);
  // The map entries are expected in key order, "a" before "title", although they were passed the
  // other way round. The two lookups of names that do not exist leave no entry.
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{
                std::string("shareToFriends(x") + kEmoji + ")",
                "initPlugin(com/game/plugin/ShareQQ)",
                std::string("share(com/game/plugin/ShareQQ,{a=b, title=t") + kEmoji + "})",
                "configDeveloperInfo(com/game/plugin/ShareQQ,{appId=1})",
                "setDebugMode(com/game/plugin/ShareQQ,true)",
                "initPlugin(com/game/plugin/Unknown)",
            }));
}

TEST(JniContract, CallsFromThreadsTheJvmDoesNotKnow) {
  takeCalls();
  answer("getDeviceModel", std::string("Pixel ") + kEmoji);
  std::vector<std::thread> threads;
  // Each thread writes to its own element and the vectors are not resized meanwhile, so no lock is
  // needed; the results are read after the joins.
  std::vector<std::string> models(4);
  // Starts as JNI_OK so that the later check passes only if GetEnv really reported a detached
  // thread.
  std::vector<jint> after(4, JNI_OK);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &models, &after] {
      for (int k = 0; k < 25; ++k) models[static_cast<size_t>(t)] = host().getDeviceModel();
      host().showAlertView("t", "m", {"ok"}, false);
      void* env = nullptr;
      // Asked after the host calls have returned. A thread still attached would give JNI_OK, and
      // one that ends while attached would leave its VM thread data behind.
      after[static_cast<size_t>(t)] = g_vm->GetEnv(&env, JNI_VERSION_1_6);
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(models[static_cast<size_t>(t)], std::string("Pixel ") + kEmoji);
    EXPECT_EQ(after[static_cast<size_t>(t)], JNI_EDETACHED) << "attached for the call only";
  }
  // Four threads with 25 model queries and one alert each: 104 recorded calls, none lost or
  // doubled.
  EXPECT_EQ(takeCalls().size(), 4u * 26u);
}

TEST(JniContract, TextsCrossWholeAndMalformedTextIsHarmless) {
  using hostjni::utf16ToUtf8;
  using hostjni::utf8ToUtf16;
  // Mixes one-, three- and four-byte characters: 13 bytes of UTF-8 become 7 UTF-16 units, and
  // converting back must restore the same bytes.
  std::string mixed = std::string("a") + kEmoji + kHan + kClef + "z";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(mixed).data(), utf8ToUtf16(mixed).size()), mixed);
  // Malformed UTF-8 becomes U+FFFD, byte by byte; the rest survives.
  EXPECT_EQ(utf8ToUtf16("a\xFF"
                        "b\xE4\xB8"),
            u"a\uFFFDb\uFFFD\uFFFD");
  // C0 AF would be "/" written in two bytes. A decoder that accepted it would let one character
  // have two spellings, so both bytes are replaced.
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "an overlong form";
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD") << "an encoded surrogate";
  // D83D is the first half of a surrogate pair and "y" cannot complete it. The lone half becomes
  // U+FFFD (EF BF BD) and the "y" survives.
  const char16_t lone[] = {u'x', 0xD83D, u'y'};
  EXPECT_EQ(utf16ToUtf8(lone, 3), "x\xEF\xBF\xBDy");
  takeCalls();
  host().setClipboardString("\xFF\xFE");
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"setClipboardString(\xEF\xBF\xBD\xEF\xBF\xBD)"});
}

// ---- every native

TEST(JniContract, EveryNativeTheHostDeclaresIsImplemented) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the symbols are
  // looked up in the copy Java loaded. The dlclose() at the end drops just this extra reference.
  void* lib = dlopen(RPGCORE_JNI_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  size_t count = 0;
  for (const char* cls :
       {"com.game.lib.GameHelper", "com.game.lib.GameRenderer", "com.game.lib.GameGLSurfaceView",
        "com.game.lib.GameBitmap", "com.game.voice.SpeechRecorder", "com.game.voice.SpeechTransfer",
        "com.game.voice.RecognitionCallback", "com.game.plugin.ShareWrapper"}) {
    auto names = static_cast<jobjectArray>(
        callStatic<jobject>(kThreads, "natives", "(Ljava/lang/String;)[Ljava/lang/String;",
                            JText(cls).operator jstring()));
    ASSERT_NE(names, nullptr) << cls;
    // JNI finds a native by the symbol Java_, the class name with its dots as underscores, another
    // underscore and the method name. This simple replacement holds while the names have no
    // underscore of their own, which JNI would escape as _1.
    std::string mangled = cls;
    for (char& c : mangled)
      if (c == '.') c = '_';
    for (jsize i = 0; i < g_env->GetArrayLength(names); ++i) {
      std::string name = readJava(static_cast<jstring>(g_env->GetObjectArrayElement(names, i)));
      std::string symbol = "Java_" + mangled + "_" + name;
      EXPECT_NE(dlsym(lib, symbol.c_str()), nullptr) << symbol;
      ++count;
    }
    g_env->DeleteLocalRef(names);
  }
  // The total stops the loops from passing on empty lists. It has to change whenever a native is
  // added to or removed from these classes.
  EXPECT_EQ(count, 55u);
  dlclose(lib);
}

// Has no lock, because the hooks that fill it are expected to run on the test's own thread.
std::vector<std::string> g_heard;
void hear(const std::string& s) { g_heard.push_back(s); }

struct TestApp : engine::Application {
  bool applicationDidFinishLaunching() override {
    hear("launch");
    return true;
  }
  void applicationDidReceiveMemoryWarning() override { hear("memory warning"); }
  bool applicationBackgroundFetch() override {
    hear("fetch");
    return true;
  }
};
engine::Application* makeApp() { return new TestApp(); }

class JniNatives : public ::testing::Test {
 protected:
  // Gives every test of the fixture an empty record and hooks that write one line per notice, so
  // that order and arguments can be compared as text.
  void SetUp() override {
    g_heard.clear();
    rpgcore::HostNotices n;
    n.account = [](int ok, const std::string& t) {
      hear("account " + std::to_string(ok) + " " + t);
    };
    n.photo = [](int ok, const std::string& p) { hear("photo " + std::to_string(ok) + " " + p); };
    n.alertClicked = [](int b) { hear("alert " + std::to_string(b)); };
    n.browserClosed = [] { hear("browser"); };
    n.backgroundLoop = [] { hear("background"); };
    n.downloadOne = [](const std::string& f) { hear("one " + f); };
    n.downloadFailedOne = [](const std::string& f) { hear("failed " + f); };
    // The conversion truncates. The tests send 0.5 and 0.25, which are exact, so they appear as 50
    // and 25.
    n.downloadProgress = [](float f) { hear("progress " + std::to_string(int(f * 100))); };
    n.downloadAllFinished = [] { hear("all"); };
    n.openUrl = [](const std::string& u, const std::string& s) {
      hear("url " + u + " " + s);
      // This result travels back to Java: the native that opens a URL is expected to return
      // JNI_FALSE for it.
      return 0;
    };
    n.unzipFinished = [](bool ok, const std::string& m) {
      hear("unzip " + std::to_string(ok) + " " + m);
    };
    n.unzipProgress = [](float f) { hear("unzip progress " + std::to_string(int(f * 100))); };
    n.willTerminate = [](bool f) { hear(std::string("terminate ") + (f ? "1" : "0")); };
    n.sdkSwitchUser = [](const std::string& t) { hear("switch " + t); };
    n.sdkResult = [](const std::string& t) { hear("result " + t); };
    n.pushToken = [](bool ok, const std::string& t) {
      hear("token " + std::to_string(ok) + " " + t);
    };
    n.pause = [] { hear("pause"); };
    n.resume = [] { hear("resume"); };
    n.restart = [] { hear("restart"); };
    n.editText = [](rpgcore::EditTextEvent e, const std::string& t, int a, int b, int c) {
      hear("edit " + std::to_string(int(e)) + " " + t + " " + std::to_string(a) + " " +
           std::to_string(b) + " " + std::to_string(c));
      // The edit natives return this value to Java, hence the 1 expected from each of them.
      return 1;
    };
    n.shareResult = [](const std::string& c, int code, const std::string& m) {
      hear("share " + c + " " + std::to_string(code) + " " + m);
    };
    n.uploadFinished = [](const std::string& p, int s, const std::string& u) {
      hear("upload " + p + " " + std::to_string(s) + " " + u);
    };
    n.voiceDownloadFinished = [](const std::string& p, int s) {
      hear("voice download " + p + " " + std::to_string(s));
    };
    n.recognitionResult = [](const std::string& p, int c, const std::string& t) {
      hear("vr " + p + " " + std::to_string(c) + " " + t);
    };
    n.recognitionError = [](const std::string& p, int c, int d) {
      hear("vr error " + p + " " + std::to_string(c) + " " + std::to_string(d));
    };
    n.recognitionNetwork = [](const std::string& p, int v) {
      hear("vr network " + p + " " + std::to_string(v));
    };
    n.recognitionMessage = [](const std::string& t) { hear("vr message " + t); };
    rpgcore::HostNoticeSeam::set(n);
    // Called on the test's thread, which the tests then treat as the frame thread: notices sent
    // from other threads wait until frame() runs.
    rpgcore::hostentry::startFrameLoop(engine::Director::getInstance());
  }
  void TearDown() override { rpgcore::HostNoticeSeam::set(rpgcore::HostNotices{}); }
  // Runs the work posted to the scheduler; the zero time step means no game time passes.
  void frame() { engine::Director::getInstance()->getScheduler()->update(0.f); }
  // Swapping empties the record, so each check sees just what was heard since the previous one.
  std::vector<std::string> heard() {
    std::vector<std::string> h;
    h.swap(g_heard);
    return h;
  }
};

// Adjacent literals are joined by the compiler, so "(I" S ")V" reads as a method that takes an int
// and a String and returns nothing.
#define S "Ljava/lang/String;"

TEST_F(JniNatives, HelperNoticesReachTheirHooksOnTheFrameThread) {
  std::string e = kEmoji;
  callStatic<void>(kHelper, "nativeReqSDKAccountCallback", "(I" S ")V", 1,
                   JText("id" + e).operator jstring());
  // A null text is reported as status 0 with "JNIError", although Java passed status 1. The typed
  // null lets callStatic() deduce jstring.
  callStatic<void>(kHelper, "nativeReqSDKAccountCallback", "(I" S ")V", 1, jstring(nullptr));
  callStatic<void>(kHelper, "nativeAlertViewOnClick", "(I)V", 2);
  callStatic<void>(kHelper, "nativeExecuteBackgroundLoop", "()V");
  callStatic<void>(kHelper, "nativeDownloadSuccessOne", "(" S ")V",
                   JText("a" + e).operator jstring());
  callStatic<void>(kHelper, "nativeDownloadFailedOne", "(" S ")V", JText("b").operator jstring());
  callStatic<void>(kHelper, "nativeDownloadOnProgress", "(F)V", 0.5f);
  EXPECT_EQ(callStatic<jboolean>(kHelper, "nativeAppOpenUrlBySourceApp", "(" S S ")Z",
                                 JText("game://x" + e).operator jstring(),
                                 JText("mail").operator jstring()),
            JNI_FALSE);
  callStatic<void>(kHelper, "nativeRemoteNotificationToken", "(Z" S ")V", JNI_TRUE,
                   JText("tok" + e).operator jstring());
  EXPECT_EQ(heard(), (std::vector<std::string>{"account 1 id" + e, "account 0 JNIError", "alert 2",
                                               "background", "one a" + e, "failed b", "progress 50",
                                               "url game://x" + e + " mail", "token 1 tok" + e}));

  // The "main" ones wait for the frame loop.
  callStatic<void>(kHelper, "nativeGetPhotoCallback", "(I" S ")V", 1,
                   JText("/p" + e + ".png").operator jstring());
  // The argument is a frame rate: 30 must give the animation interval of 1/30 second checked at
  // the end of this test.
  callStatic<void>(kHelper, "nativeWebBrowserCloseClick", "(I)V", 30);
  callStatic<void>(kHelper, "nativeAllDownloadQueueFinished", "()V");
  callStatic<void>(kHelper, "nativeDownloadAImage", "(" S ")V",
                   JText("tex.png").operator jstring());
  callStatic<void>(kHelper, "nativeUnzipProgressCallback", "(F)V", 0.25f);
  callStatic<void>(kHelper, "nativeUnzipFinishCallback", "(Z" S ")V", JNI_TRUE,
                   JText("done").operator jstring());
  callStatic<void>(kHelper, "nativeTerminateGame", "(Z)V", JNI_TRUE);
  callStatic<void>(kHelper, "nativeSDKSwitchUser", "(" S ")V", JText("u" + e).operator jstring());
  callStatic<void>(kHelper, "nativeSDKResultCallback", "(" S ")V", JText("r").operator jstring());
  // Nothing may arrive before the frame. The notices then come out in the order they were sent,
  // while the image download has no hook and adds no line.
  EXPECT_TRUE(heard().empty());
  frame();
  EXPECT_EQ(heard(), (std::vector<std::string>{"photo 1 /p" + e + ".png", "browser", "all",
                                               "unzip progress 25", "unzip 1 done", "terminate 1",
                                               "switch u" + e, "result r"}));
  EXPECT_FLOAT_EQ(engine::Director::getInstance()->getAnimationInterval(), 1.f / 30);
}

TEST_F(JniNatives, HelperServicesAnswerAtOnce) {
  std::string e = kEmoji;
  callStatic<void>(kHelper, "nativeLogToEngine", "(" S ")V",
                   JText("hello " + e).operator jstring());
  EXPECT_NE(logText().find("hello " + e), std::string::npos);
  std::string expected;
  // The key comes first here, whereas the native takes the text first and the key second. Both
  // routes must give the same result.
  rpgcore::StrDesEncrypt("ABCDEFGH", "secret " + e, expected);
  jstring des = static_cast<jstring>(callStatic<jobject>(
      kHelper, "nativeStrDesEncrypt", "(" S S ")" S, JText("secret " + e).operator jstring(),
      JText("ABCDEFGH").operator jstring()));
  EXPECT_EQ(readJava(des), expected);
  EXPECT_FALSE(expected.empty());
  // Counts characters rather than units: "a", the emoji and the Han character make 3, though they
  // take 8 bytes in UTF-8 and 4 units in UTF-16.
  EXPECT_EQ(callStatic<jint>(kHelper, "nativeGetUtf8StringLength", "(" S ")I",
                             JText("a" + e + kHan).operator jstring()),
            3);
  EXPECT_EQ(callStatic<jint>(kHelper, "nativeGetUtf8StringLength", "(" S ")I", jstring(nullptr)),
            0);
  callStatic<void>(kHelper, "nativeSetBatteryStatusAndLevel", "(IF)V", 2, 0.75f);
  EXPECT_EQ(rpgcore::deviceState().batteryState, 2);
  EXPECT_FLOAT_EQ(rpgcore::deviceState().batteryLevel, 0.75f);

  // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/rpgcore_jni_XXXXXX";
  std::string work = std::string(mkdtemp(tmpl)) + "/";
  callStatic<void>(kHelper, "nativeSetResourcePaths", "(" S S ")V", JText(work).operator jstring(),
                   JText("/home" + e).operator jstring());
  EXPECT_EQ(engine::FileUtils::getInstance()->getScriptPath(), work + "Script");
  EXPECT_EQ(rpgcore::deviceState().homeDirectory, "/home" + e);

  // The user-data keys go to the host before each access, and to no log.
  static std::string keysDir;
  // Static, so the lambda below can use it without a capture, and assigned apart from its
  // definition because a static is initialised just once.
  keysDir = work;
  rpgcore::CipherHooks keys;
  keys.loadUserDataKeys = [](rpgcore::UserDataKeyConfig& k, std::string& why) {
    return rpgcore::FileUserDataKeys(keysDir, k, why);
  };
  rpgcore::CipherSeam::set(keys);
  fs::create_directories(work + "Config");
  // The temporary stream closes at the end of this statement, so the keys are on disk before
  // WriteUserData() has them loaded.
  std::ofstream(work + "Config/userdata.ini") << "first = QWERTYUI\nsecond = ASDFGHJK\n";
  takeCalls();
  answer("writeUserData", "true");
  rpgcore::WriteUserData("name", "value");
  // The keys must reach the host before the write itself. Note that the host method takes the
  // value first and the name second.
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"setMyUserDataKeyConfig(QWERTYUI,ASDFGHJK)",
                                                   "writeUserData(value,name)"}));
  EXPECT_EQ(logText().find("QWERTYUI"), std::string::npos);
  EXPECT_EQ(logText().find("ABCDEFGH"), std::string::npos);
  // Put back before the directory is removed, since the hook above reads its keys from there.
  rpgcore::CipherSeam::set(rpgcore::CipherHooks{});
  callStatic<void>(kHelper, "nativeAppMemoryWarning", "()V");
  fs::remove_all(work);
}

TEST_F(JniNatives, NativesFromTheHostsOwnThreadsArePosted) {
  callStatic<void>(kThreads, "alertFromThread", "(I)V", 5);
  callStatic<void>(kThreads, "downloadsFromThreads", "(II)V", 4, 50);
  EXPECT_TRUE(heard().empty()) << "nothing reaches the hooks on a host thread";
  // One frame must deliver everything posted so far, not one notice per frame.
  frame();
  std::vector<std::string> h = heard();
  // One alert plus 4 threads with 50 downloads each. The alert was sent first and stays first, but
  // the threads interleave, so the next entry is checked only for its start and its emoji.
  ASSERT_EQ(h.size(), 201u);
  EXPECT_EQ(h[0], "alert 5");
  EXPECT_EQ(h[1].rfind("one f", 0), 0u);
  EXPECT_NE(h[1].find(kEmoji), std::string::npos);
}

TEST_F(JniNatives, TheRendererDrivesTheEngine) {
  // The factory must be known before nativeInit, which creates the application and launches it.
  hostjni::setApplicationFactory(makeApp);
  callStatic<void>(kRenderer, "nativeInit", "(II)V", 320, 240);
  engine::Director* d = engine::Director::getInstance();
  ASSERT_NE(d->getOpenGLView(), nullptr);
  EXPECT_EQ(d->getOpenGLView()->getFrameSize().width, 320);
  callStatic<void>(kRenderer, "nativeOnSurfaceChanged", "(II)V", 640, 480);
  EXPECT_EQ(d->getOpenGLView()->getFrameSize().width, 640);

  int touches = 0, keys = 0, scrolls = 0;
  auto* t = engine::EventListenerTouchAllAtOnce::create();
  // One function serves all four phases and adds up touch points, so the total says that touches
  // arrived but not in which phase.
  t->onTouchesBegan = t->onTouchesMoved = t->onTouchesEnded =
      t->onTouchesCancelled = [&touches](const std::vector<engine::Touch*>& all, engine::Event*) {
        touches += static_cast<int>(all.size());
      };
  d->getEventDispatcher()->addEventListenerWithFixedPriority(t, 1);
  auto* k = engine::EventListenerKeyboard::create();
  // Adding the key code instead of 1 checks two things at once: a sum of 4 means code 4 arrived
  // exactly once.
  k->onKeyPressed = [&keys](engine::EventKeyboard* e) { keys += e->keyCode; };
  d->getEventDispatcher()->addEventListenerWithFixedPriority(k, 1);
  auto* m = engine::EventListenerMouse::create();
  m->onMouseScroll = [&scrolls](engine::EventMouse*) { ++scrolls; };
  d->getEventDispatcher()->addEventListenerWithFixedPriority(m, 1);

  callStatic<void>(kRenderer, "nativeTouchesBegin", "(IFF)V", 1, 10.f, 20.f);
  jintArray ids = g_env->NewIntArray(2);
  jfloatArray xs = g_env->NewFloatArray(2), ys = g_env->NewFloatArray(2);
  const jint idv[] = {1, 2};
  const jfloat xv[] = {11.f, 30.f}, yv[] = {21.f, 40.f};
  g_env->SetIntArrayRegion(ids, 0, 2, idv);
  g_env->SetFloatArrayRegion(xs, 0, 2, xv);
  g_env->SetFloatArrayRegion(ys, 0, 2, yv);
  callStatic<void>(kRenderer, "nativeTouchesMove", "([I[F[F)V", ids, xs, ys);
  callStatic<void>(kRenderer, "nativeTouchesCancel", "([I[F[F)V", ids, xs, ys);
  // A null id array between valid calls must neither crash nor raise a Java exception, which
  // callStatic() would report.
  callStatic<void>(kRenderer, "nativeTouchesMove", "([I[F[F)V", jintArray(nullptr), xs, ys);
  callStatic<void>(kRenderer, "nativeTouchesEnd", "(IFF)V", 1, 10.f, 20.f);
  g_env->DeleteLocalRef(ids);
  g_env->DeleteLocalRef(xs);
  g_env->DeleteLocalRef(ys);
  EXPECT_GT(touches, 0);
  callStatic<void>(kRenderer, "nativeKeyEvent", "(IZZZ)V", 4, JNI_TRUE, JNI_FALSE, JNI_FALSE);
  EXPECT_EQ(keys, 4);
  callStatic<void>(kRenderer, "nativeMouseScroll", "(FF)V", 1.f, -1.f);
  EXPECT_EQ(scrolls, 1);

  EXPECT_EQ(callStatic<jboolean>(kRenderer, "nativeBackgroundFetch", "()Z"), JNI_TRUE);
  callStatic<void>(kRenderer, "nativeOnPause", "()V");
  callStatic<void>(kRenderer, "nativeOnResume", "()V");
  callStatic<void>(kRenderer, "nativeRestartGame", "()V");
  // The count is taken just before drawing, so the check holds however many frames earlier tests
  // ran: one render is one frame.
  const uint64_t frames = d->getTotalFrames();
  callStatic<void>(kRenderer, "nativeRender", "()V");
  EXPECT_EQ(d->getTotalFrames(), frames + 1);
  EXPECT_EQ(heard(), (std::vector<std::string>{"launch", "fetch", "pause", "resume", "restart"}));
  callStatic<void>(kHelper, "nativeAppMemoryWarning", "()V");
  EXPECT_EQ(heard(), std::vector<std::string>{"memory warning"});
}

TEST_F(JniNatives, BitmapEditControlSpeechAndShare) {
  std::string e = kEmoji;
  // The bitmap class answers during the call.
  auto size = rpgcore::getSizeWithText("ab" + e, "sans", 10);
  EXPECT_EQ(size.first, 30.f) << "three characters, one of them outside the BMP";
  EXPECT_EQ(size.second, 10.f);
  takeCalls();

  EXPECT_EQ(callStatic<jint>(kGLView, "nativeOnAttachWithIME", "()I"), 1);
  EXPECT_EQ(callStatic<jint>(kGLView, "nativeOnDetachWithIME", "(I)I", 1), 1);
  EXPECT_EQ(callStatic<jint>(kGLView, "nativeOnInsertText", "(" S "II)I",
                             JText(e).operator jstring(), 3, 4),
            1);
  // A null text reaches the hook as an empty one, seen as the double space in the expected "edit 3
  // 1 1 0".
  EXPECT_EQ(callStatic<jint>(kGLView, "nativeOnRemoveText", "(" S "II)I", jstring(nullptr), 1, 1),
            1);
  EXPECT_EQ(callStatic<jint>(kGLView, "nativeOnModifyText", "(" S "III)I",
                             JText("m").operator jstring(), 1, 2, 3),
            1);
  callStatic<void>(kShare, "nativeOnShareResult", "(" S "I" S ")V",
                   JText("com/game/plugin/ShareQQ").operator jstring(), 0,
                   JText("done" + e).operator jstring());
  callStatic<void>(kTransfer, "nativeOnUploadFinished", "(" S "I" S ")V",
                   JText("/v").operator jstring(), 2,
                   JText("http://127.0.0.1/v").operator jstring());
  callStatic<void>(kTransfer, "nativeOnDownloadFinished", "(" S "I)V",
                   JText("/w").operator jstring(), 3);
  callStatic<void>(kRecognition, "nativeOnResult", "(" S "I" S ")V", JText("/v").operator jstring(),
                   12, JText(kHan).operator jstring());
  callStatic<void>(kRecognition, "nativeOnError", "(" S "II)V", JText("/v").operator jstring(),
                   3301, 7);
  callStatic<void>(kRecognition, "nativeOnNetwork", "(" S "I)V", JText("/v").operator jstring(), 1);
  callStatic<void>(kRecognition, "nativeOnMessage", "(" S ")V", JText("note").operator jstring());
  EXPECT_EQ(
      heard(),
      (std::vector<std::string>{
          "edit 0  0 0 0", "edit 1  1 0 0", "edit 2 " + e + " 3 4 0", "edit 3  1 1 0",
          "edit 4 m 1 2 3", "share com/game/plugin/ShareQQ 0 done" + e,
          "upload /v 2 http://127.0.0.1/v", "voice download /w 3", std::string("vr /v 12 ") + kHan,
          "vr error /v 3301 7", "vr network /v 1", "vr message note"}));

  // The voice engine hears the recorder, also from the recorder's thread.
  voice::SimpleSpeechEngine* speech = voice::SimpleSpeechEngine::sharedEngine();
  callStatic<void>(kSpeech, "nativeOnRecordPermission", "(I)V", 1);
  EXPECT_EQ(speech->getRecordPermission(), 1);
  callStatic<void>(kSpeech, "nativeOnRecordSaved", "(" S ")V", JText("/r.amr").operator jstring());
  EXPECT_EQ(speech->getRecordSave("/r.amr"), 1);
  callStatic<void>(kSpeech, "nativeOnPlayEnded", "()V");

  char tmpl[] = "/tmp/rpgcore_jni_voice_XXXXXX";
  std::string work = std::string(mkdtemp(tmpl)) + "/";
  // Needed before the encoding below: a target inside this directory is accepted, one outside it
  // is refused with -22.
  rpgcore::hostentry::setResourcePaths(work.c_str(), work.c_str());
  jbyteArray pcm = g_env->NewByteArray(16000);
  std::vector<jbyte> samples(16000);
  // Fills the high byte of each 16-bit little-endian sample and leaves the low byte zero, a
  // sawtooth that rises by 256 per sample. Index 2 sets byte 3 to 1, so sample 1 is 256; sample 64
  // starts again at 0.
  for (size_t i = 0; i < samples.size(); i += 2) samples[i + 1] = static_cast<jbyte>((i / 2) % 64);
  g_env->SetByteArrayRegion(pcm, 0, 16000, samples.data());
  callStatic<void>(kSpeech, "nativeOnRecordData", "([BI[B)V", pcm, 16000, jbyteArray(nullptr));
  // The stated length exceeds the 16000 bytes of the array. The call must come back without a Java
  // exception or a -Xcheck:jni warning.
  callStatic<void>(kSpeech, "nativeOnRecordData", "([BI[B)V", pcm, 99999, jbyteArray(nullptr));
  callStatic<void>(kThreads, "recordDataFromThread", "([B)V", pcm);
  EXPECT_EQ(callStatic<jint>(kSpeech, "nativeEncodeAndSave", "([BI" S ")I", pcm, 16000,
                             JText(work + "v" + e).operator jstring()),
            0);
  EXPECT_EQ(callStatic<jint>(kSpeech, "nativeEncodeAndSave", "([BI" S ")I", pcm, 16000,
                             JText("/tmp/outside_the_work_dir").operator jstring()),
            -22);
  // Decodes the file encoded above, so this step depends on that one having succeeded; the emoji
  // in both paths shows that file names cross whole as well.
  EXPECT_EQ(callStatic<jint>(kSpeech, "nativeDecodeAndSave", "(" S S ")I",
                             JText(work + "v" + e).operator jstring(),
                             JText(work + "v" + e + ".wav").operator jstring()),
            0);
  EXPECT_TRUE(fs::exists(work + "v" + e + ".wav"));
  // Null paths give an error code of their own, distinct from the one for a path outside the
  // directory.
  EXPECT_EQ(callStatic<jint>(kSpeech, "nativeDecodeAndSave", "(" S S ")I", jstring(nullptr),
                             jstring(nullptr)),
            -21);
  g_env->DeleteLocalRef(pcm);
  fs::remove_all(work);
}

}  // namespace
