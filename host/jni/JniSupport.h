// The JNI host's plumbing: the JVM, the host classes, texts and arrays.
//
// - The JVM and global references to the host classes are taken when the
//   library is loaded (JNI_OnLoad, on a Java thread whose class loader knows
//   the host's classes); a class that is missing is logged once and every
//   call of its methods answers its neutral value.
// - ScopedEnv gives the calling thread's JNIEnv, attaching a thread that is
//   not attached to the JVM for the scope and detaching it after.
// - Texts cross as UTF-16 (NewString / GetStringChars), never as JNI's
//   modified UTF-8, so characters outside the Basic Multilingual Plane
//   survive. Malformed UTF-8 becomes U+FFFD; a lone surrogate from Java too.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "src/platform/HostCalls.h"

namespace hostjni {

// Set by JNI_OnLoad; null before.
JavaVM* javaVM();
void setJavaVM(JavaVM* vm);

class ScopedEnv {
 public:
  ScopedEnv();
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  JNIEnv* get() const { return env_; }
  explicit operator bool() const { return env_ != nullptr; }
  JNIEnv* operator->() const { return env_; }

 private:
  JNIEnv* env_ = nullptr;
  bool attached_ = false;
};

// The host classes (global references), their paths (build settings).
enum class JavaClass {
  Helper,
  Renderer,
  GLView,
  Activity,
  Bitmap,
  Speech,
  SpeechTransfer,
  Recognition,
  PluginWrapper,
  ShareWrapper,
  kCount
};
const char* javaClassPath(JavaClass c);
JavaClass javaClassOf(rpgcore::HostClass c);
// Null when the class could not be found at load.
jclass javaClass(JavaClass c);
// Looks every class up (JNI_OnLoad); false when one is missing.
bool loadClasses(JNIEnv* env);
void dropClasses(JNIEnv* env);

// A static method, or null (the failed lookup is logged, the exception cleared).
jmethodID staticMethod(JNIEnv* env, JavaClass c, const char* name, const char* signature);

// Texts.
std::u16string utf8ToUtf16(const std::string& text);
std::string utf16ToUtf8(const char16_t* text, size_t length);
jstring newString(JNIEnv* env, const std::string& text);  // local reference
// The UTF-8 form of s; null when s is null or cannot be read.
bool readString(JNIEnv* env, jstring s, std::string& out);
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::string>& items);

// True (and the exception described in the log and cleared) when the last
// call raised.
bool clearException(JNIEnv* env, const char* where);

}  // namespace hostjni
