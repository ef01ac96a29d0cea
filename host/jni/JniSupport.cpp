// The JNI host's plumbing (see JniSupport.h).
#include "host/jni/JniSupport.h"

#include <atomic>

#include "engine/core/Log.h"

namespace hostjni {
namespace {

// Atomic because ScopedEnv may read it on one thread while loading or unloading the library writes
// it on another.
std::atomic<JavaVM*> g_vm{nullptr};
// Global references, because a local one dies when JNI_OnLoad returns and cannot be used from
// other threads. A null slot means not loaded.
jclass g_classes[static_cast<int>(JavaClass::kCount)] = {};

// Indexed by JavaClass, so the order must match the enum. The assert below checks only the count:
// two swapped paths would still compile and send calls to the wrong class.
const char* const kPaths[] = {
    RPGCORE_JNI_HELPER,          RPGCORE_JNI_RENDERER,    RPGCORE_JNI_GLVIEW,
    RPGCORE_JNI_ACTIVITY,        RPGCORE_JNI_BITMAP,      RPGCORE_JNI_SPEECH,
    RPGCORE_JNI_SPEECH_TRANSFER, RPGCORE_JNI_RECOGNITION, RPGCORE_JNI_PLUGIN_WRAPPER,
    RPGCORE_JNI_SHARE_WRAPPER,
};
static_assert(sizeof(kPaths) / sizeof(kPaths[0]) == static_cast<size_t>(JavaClass::kCount));

// Expects a valid code point and does not filter surrogates; utf16ToUtf8 replaces those first. For
// example, U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

JavaVM* javaVM() { return g_vm.load(); }

void setJavaVM(JavaVM* vm) { g_vm = vm; }

// env_ stays null when there is no JVM or attaching fails, so test the object before using it. On
// a thread that is already attached, attached_ stays false, which lets scopes nest without an
// inner one detaching the outer.
ScopedEnv::ScopedEnv() {
  JavaVM* vm = javaVM();
  if (!vm) return;
  void* env = nullptr;
  jint rc = vm->GetEnv(&env, JNI_VERSION_1_6);
  if (rc == JNI_OK) {
    env_ = static_cast<JNIEnv*>(env);
  } else if (rc == JNI_EDETACHED) {
    JavaVMAttachArgs args{JNI_VERSION_1_6, const_cast<char*>("rpgcore host call"), nullptr};
    if (vm->AttachCurrentThread(&env, &args) == JNI_OK) {
      env_ = static_cast<JNIEnv*>(env);
      attached_ = true;
    }
  }
}

ScopedEnv::~ScopedEnv() {
  // Only a thread this object attached is detached. Local references made in the scope end with
  // it.
  if (attached_) javaVM()->DetachCurrentThread();
}

const char* javaClassPath(JavaClass c) { return kPaths[static_cast<int>(c)]; }

JavaClass javaClassOf(rpgcore::HostClass c) {
  switch (c) {
    case rpgcore::HostClass::Helper:
      return JavaClass::Helper;
    case rpgcore::HostClass::GLView:
      return JavaClass::GLView;
    case rpgcore::HostClass::Activity:
      return JavaClass::Activity;
    case rpgcore::HostClass::Bitmap:
      return JavaClass::Bitmap;
    case rpgcore::HostClass::Speech:
      return JavaClass::Speech;
    case rpgcore::HostClass::SpeechTransfer:
      return JavaClass::SpeechTransfer;
    case rpgcore::HostClass::PluginWrapper:
      return JavaClass::PluginWrapper;
  }
  // Reached only by a value outside the cases above. Leaving out a default label lets the compiler
  // warn when HostClass grows.
  return JavaClass::Helper;
}

jclass javaClass(JavaClass c) { return g_classes[static_cast<int>(c)]; }

bool loadClasses(JNIEnv* env) {
  bool all = true;
  for (int i = 0; i < static_cast<int>(JavaClass::kCount); ++i) {
    // Filled slots are skipped, so a repeated call tries only the missing classes and leaks no
    // global reference.
    if (g_classes[i]) continue;
    jclass local = env->FindClass(kPaths[i]);
    if (!local) {
      // A failed FindClass leaves an exception pending, and the next lookup must not run with one.
      env->ExceptionClear();
      engine::logError("ERROR: host class %s not found", kPaths[i]);
      all = false;
      continue;
    }
    g_classes[i] = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
  }
  return all;
}

void dropClasses(JNIEnv* env) {
  for (jclass& c : g_classes) {
    if (c) env->DeleteGlobalRef(c);
    // Nulling the slot makes later lookups answer null instead of a dead reference, and lets
    // loadClasses fill it again.
    c = nullptr;
  }
}

jmethodID staticMethod(JNIEnv* env, JavaClass c, const char* name, const char* signature) {
  jclass cls = javaClass(c);
  // No log here, since loadClasses has already reported the missing class.
  if (!cls) return nullptr;
  jmethodID m = env->GetStaticMethodID(cls, name, signature);
  if (!m) {
    env->ExceptionClear();
    engine::logError("ERROR: host method %s.%s %s not found", javaClassPath(c), name, signature);
  }
  return m;
}

std::u16string utf8ToUtf16(const std::string& text) {
  // The smallest code point allowed for each number of following bytes. It rejects overlong forms:
  // C0 80 decodes to 0, which is below 0x80.
  static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  // Enough for any input: each UTF-8 byte yields at most one UTF-16 unit, and four bytes yield
  // two.
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    uint32_t b = s[i], c = 0;
    size_t more = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      more = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3;
      c = b & 0x07;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text fails here, before its missing bytes are read.
    bool ok = i + more < n;
    for (size_t k = 1; ok && k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok || c < kMin[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';  // the bad byte only; what follows is read afresh
      // Moving on by one byte keeps valid text after a broken sequence: E2 82 41 becomes U+FFFD,
      // U+FFFD, A.
      ++i;
      continue;
    }
    // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower
    // ten bits DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (c >> 10));
      out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += more + 1;
  }
  return out;
}

std::string utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = text[i];
    // The length is tested before the next unit is read, so a high surrogate at the very end
    // counts as a lone one.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

jstring newString(JNIEnv* env, const std::string& text) {
  std::u16string u = utf8ToUtf16(text);
  return env->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}

bool readString(JNIEnv* env, jstring s, std::string& out) {
  // Cleared first, so a failure leaves out empty. The return value is what tells a null text from
  // an empty one.
  out.clear();
  if (!s) return false;
  const jchar* chars = env->GetStringChars(s, nullptr);
  if (!chars) {
    env->ExceptionClear();
    return false;
  }
  // The buffer from GetStringChars need not end in a zero, so the length is asked for separately.
  // The conversion must finish before the release below.
  out = utf16ToUtf8(reinterpret_cast<const char16_t*>(chars),
                    static_cast<size_t>(env->GetStringLength(s)));
  env->ReleaseStringChars(s, chars);
  return true;
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::string>& items) {
  jclass stringClass = env->FindClass("java/lang/String");
  if (!stringClass) {
    env->ExceptionClear();
    return nullptr;
  }
  jobjectArray a = env->NewObjectArray(static_cast<jsize>(items.size()), stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  if (!a) {
    env->ExceptionClear();
    return nullptr;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    jstring s = newString(env, items[i]);
    env->SetObjectArrayElement(a, static_cast<jsize>(i), s);
    // Freed in each round so that a long list does not fill the local reference table; the array
    // keeps the text alive.
    env->DeleteLocalRef(s);
  }
  return a;
}

bool clearException(JNIEnv* env, const char* where) {
  if (!env->ExceptionCheck()) return false;
  jthrowable t = env->ExceptionOccurred();
  // The exception is taken and cleared first, because toString cannot be called while one is
  // pending.
  env->ExceptionClear();
  std::string text = "an exception";
  if (t) {
    jclass cls = env->GetObjectClass(t);
    jmethodID toString = env->GetMethodID(cls, "toString", "()Ljava/lang/String;");
    if (toString) {
      auto s = static_cast<jstring>(env->CallObjectMethod(t, toString));
      if (!env->ExceptionCheck()) readString(env, s, text);
      // toString may raise as well. That exception is dropped, and the log line keeps the general
      // wording.
      env->ExceptionClear();
      if (s) env->DeleteLocalRef(s);
    } else {
      env->ExceptionClear();
    }
    env->DeleteLocalRef(cls);
    env->DeleteLocalRef(t);
  }
  engine::logError("ERROR: host method %s raised %s", where, text.c_str());
  return true;
}

}  // namespace hostjni
