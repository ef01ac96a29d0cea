// The host's methods called through JNI: one generated call per row of
// src/platform/HostMethods.def, plus the calls chosen at run time.
//
// Each call: the calling thread's JNIEnv (attached for the call when it is
// not a Java thread), the method looked up once by class, name and
// signature, arguments converted (texts as UTF-16), the call, the result
// converted, local references released. A missing class or method, or a
// method that raised, answers the row's neutral value and leaves a log line.
#include "host/jni/JniHost.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include "engine/core/Log.h"
#include "host/jni/JniSupport.h"
#include "src/platform/HostCalls.h"

namespace hostjni {
namespace {

using rpgcore::HostCalls;
using rpgcore::HostClass;

template <size_t N>
struct Fixed {
  char text[N];
  constexpr Fixed(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// A C++ argument as a jvalue; texts and arrays become local references
// that the caller's local frame releases.
jvalue toJava(JNIEnv* env, const std::string& s) {
  jvalue v;
  v.l = newString(env, s);
  return v;
}
jvalue toJava(JNIEnv* env, const std::vector<std::string>& a) {
  jvalue v;
  v.l = newStringArray(env, a);
  return v;
}
jvalue toJava(JNIEnv*, bool b) {
  jvalue v;
  v.z = b ? JNI_TRUE : JNI_FALSE;
  return v;
}
jvalue toJava(JNIEnv*, int i) {
  jvalue v;
  v.i = i;
  return v;
}
jvalue toJava(JNIEnv*, int64_t i) {
  jvalue v;
  v.j = i;
  return v;
}
jvalue toJava(JNIEnv*, float f) {
  jvalue v;
  v.f = f;
  return v;
}

template <class R>
R callStatic(JNIEnv* env, jclass cls, jmethodID m, const jvalue* args) {
  if constexpr (std::is_void_v<R>) {
    env->CallStaticVoidMethodA(cls, m, args);
  } else if constexpr (std::is_same_v<R, bool>) {
    return env->CallStaticBooleanMethodA(cls, m, args) == JNI_TRUE;
  } else if constexpr (std::is_same_v<R, int>) {
    return env->CallStaticIntMethodA(cls, m, args);
  } else if constexpr (std::is_same_v<R, int64_t>) {
    return env->CallStaticLongMethodA(cls, m, args);
  } else if constexpr (std::is_same_v<R, float>) {
    return env->CallStaticFloatMethodA(cls, m, args);
  } else if constexpr (std::is_same_v<R, double>) {
    return env->CallStaticDoubleMethodA(cls, m, args);
  } else {
    static_assert(std::is_same_v<R, std::string>);
    auto s = static_cast<jstring>(env->CallStaticObjectMethodA(cls, m, args));
    std::string out;
    if (!env->ExceptionCheck()) readString(env, s, out);
    return out;
  }
}

template <class R, HostClass C>
R neutral() {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_arithmetic_v<R>) {
    if constexpr (C == HostClass::Speech || C == HostClass::SpeechTransfer) {
      return static_cast<R>(-1);
    } else {
      return R{};
    }
  } else {
    return R{};
  }
}

// A method ID looked up once; a method that cannot be found is logged once
// and answered neutrally from then on (a game may poll it every frame).
struct MethodCache {
  std::atomic<jmethodID> id{nullptr};
  std::atomic<bool> missing{false};
  jmethodID get(JNIEnv* env, JavaClass c, const char* name, const char* sig) {
    jmethodID m = id.load(std::memory_order_acquire);
    if (m || missing.load(std::memory_order_relaxed)) return m;
    m = staticMethod(env, c, name, sig);
    if (m) {
      id.store(m, std::memory_order_release);
    } else {
      missing = true;
    }
    return m;
  }
};

template <HostClass C, Fixed Name, Fixed Sig, class F>
struct StaticCall;
template <HostClass C, Fixed Name, Fixed Sig, class R, class... A>
struct StaticCall<C, Name, Sig, R(A...)> {
  static inline MethodCache cache;
  static R call(A... a) {
    ScopedEnv env;
    if (!env) return neutral<R, C>();
    const JavaClass jc = javaClassOf(C);
    jmethodID m = cache.get(env.get(), jc, Name.text, Sig.text);
    if (!m) return neutral<R, C>();
    if (env->PushLocalFrame(static_cast<jint>(sizeof...(A) + 4)) != 0) {
      env->ExceptionClear();
      return neutral<R, C>();
    }
    jvalue args[sizeof...(A) + 1] = {toJava(env.get(), a)...};
    if constexpr (std::is_void_v<R>) {
      callStatic<R>(env.get(), javaClass(jc), m, args);
      clearException(env.get(), Name.text);
      env->PopLocalFrame(nullptr);
    } else {
      R r = callStatic<R>(env.get(), javaClass(jc), m, args);
      if (clearException(env.get(), Name.text)) r = neutral<R, C>();
      env->PopLocalFrame(nullptr);
      return r;
    }
  }
};

// ---- the calls chosen at run time

std::string callCommonFunc(const std::string& method, const std::string& text) {
  ScopedEnv env;
  if (!env || method.empty()) return std::string();
  jmethodID m = staticMethod(env.get(), JavaClass::Activity, method.c_str(),
                             "(Ljava/lang/String;)Ljava/lang/String;");
  if (!m) return std::string();
  jvalue arg;
  arg.l = newString(env.get(), text);
  std::string out = callStatic<std::string>(env.get(), javaClass(JavaClass::Activity), m, &arg);
  if (clearException(env.get(), method.c_str())) out.clear();
  env->DeleteLocalRef(arg.l);
  return out;
}

// Plug-in objects live for the run: the handle is a global reference.
int64_t initPlugin(const std::string& className) {
  ScopedEnv env;
  if (!env) return 0;
  jmethodID m = staticMethod(env.get(), JavaClass::PluginWrapper, "initPlugin",
                             "(Ljava/lang/String;)Ljava/lang/Object;");
  if (!m) {
    engine::logError("can not find method initPlugin");
    return 0;
  }
  jvalue arg;
  arg.l = newString(env.get(), className);
  jobject o = env->CallStaticObjectMethodA(javaClass(JavaClass::PluginWrapper), m, &arg);
  env->DeleteLocalRef(arg.l);
  if (clearException(env.get(), "initPlugin") || !o) return 0;
  jobject global = env->NewGlobalRef(o);
  env->DeleteLocalRef(o);
  return reinterpret_cast<int64_t>(global);
}

void pluginCallWithMap(int64_t plugin, const std::string& method, const rpgcore::HostTextMap& map) {
  ScopedEnv env;
  if (!env || !plugin) return;
  auto object = reinterpret_cast<jobject>(plugin);
  if (env->PushLocalFrame(8) != 0) {
    env->ExceptionClear();
    return;
  }
  jclass cls = env->GetObjectClass(object);
  jmethodID m = env->GetMethodID(cls, method.c_str(), "(Ljava/util/Hashtable;)V");
  if (!m) {
    env->ExceptionClear();  // a host object without the method: nothing
    env->PopLocalFrame(nullptr);
    return;
  }
  jclass tableClass = env->FindClass("java/util/Hashtable");
  jmethodID make = tableClass ? env->GetMethodID(tableClass, "<init>", "()V") : nullptr;
  jmethodID put = make
                      ? env->GetMethodID(tableClass, "put",
                                         "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;")
                      : nullptr;
  jobject table = put ? env->NewObject(tableClass, make) : nullptr;
  if (!table) {
    clearException(env.get(), method.c_str());
    env->PopLocalFrame(nullptr);
    return;
  }
  for (const auto& [key, value] : map) {
    jstring k = newString(env.get(), key), v = newString(env.get(), value);
    jobject old = env->CallObjectMethod(table, put, k, v);
    const bool failed = clearException(env.get(), "Hashtable.put");
    if (old) env->DeleteLocalRef(old);
    env->DeleteLocalRef(k);
    env->DeleteLocalRef(v);
    if (failed) {
      env->PopLocalFrame(nullptr);
      return;
    }
  }
  env->CallVoidMethod(object, m, table);
  clearException(env.get(), method.c_str());
  env->PopLocalFrame(nullptr);
}

void pluginSetDebugMode(int64_t plugin, bool on) {
  ScopedEnv env;
  if (!env || !plugin) return;
  auto object = reinterpret_cast<jobject>(plugin);
  jclass cls = env->GetObjectClass(object);
  jmethodID m = env->GetMethodID(cls, "setDebugMode", "(Z)V");
  if (m) {
    env->CallVoidMethod(object, m, on ? JNI_TRUE : JNI_FALSE);
    clearException(env.get(), "setDebugMode");
  } else {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(cls);
}

}  // namespace

rpgcore::HostCalls jniHostCalls() {
  HostCalls c = HostCalls::defaults();
#define RPG_HOST(cls, name, sig, R, P) \
  c.name = &StaticCall<HostClass::cls, Fixed{#name}, Fixed{sig}, R P>::call;
#include "src/platform/HostMethods.def"
#undef RPG_HOST
  c.callCommonFunc = callCommonFunc;
  c.initPlugin = initPlugin;
  c.pluginCallWithMap = pluginCallWithMap;
  c.pluginSetDebugMode = pluginSetDebugMode;
  return c;
}

}  // namespace hostjni
