// The natives the Android host calls: each reads its arguments (texts as
// UTF-16) and hands them to the bridge's entry (src/platform/HostEntry.h),
// which decides the thread. The renderer's natives drive the engine: the
// launch, frames, touches, keys, pause and resume.
#include <jni.h>

#include <string>
#include <vector>

#include "engine/base/Application.h"
#include "engine/base/Director.h"
#include "engine/base/GLView.h"
#include "engine/core/Log.h"
#include "host/jni/JniHost.h"
#include "host/jni/JniSupport.h"
#include "src/platform/HostEntry.h"

// Java_<class path with '/' as '_'>_<method>; the paths are build settings.
#define RPG_CAT(a, b, c) a##b##c
// The extra step lets the class path macro expand before ## pastes it. With RPG_CAT alone, the
// exported name would hold the words RPGCORE_JNI_HELPER_M instead of the path, and the JVM would
// not find the native.
#define RPG_XCAT(a, b, c) RPG_CAT(a, b, c)
#define RPG_JNI(ret, cls, method) JNIEXPORT ret JNICALL RPG_XCAT(Java_, cls, method)

using namespace hostjni;
namespace entry = rpgcore::hostentry;

namespace {

// A Java text as UTF-8, or null when there is none (or it cannot be read).
class Text {
 public:
  // text_ is declared before ok_, so it is already constructed when the initializer of ok_ lets
  // readString write into it. Keep the members in that order.
  Text(JNIEnv* env, jstring s) : ok_(readString(env, s, text_)) {}
  // The pointer belongs to this object. The natives build Text as a temporary inside the entry's
  // argument list, so it lives until that entry returns, and a callee that needs the text later
  // has to copy it. A null Java text gives null, an empty one a pointer to an empty C string.
  const char* get() const { return ok_ ? text_.c_str() : nullptr; }

 private:
  std::string text_;
  bool ok_;
};

// Copies the Java array, so nothing has to be released afterwards and the bytes stay valid
// whatever Java does with its array. A null array and an empty one both come back as an empty
// vector.
std::vector<uint8_t> bytesOf(JNIEnv* env, jbyteArray a) {
  std::vector<uint8_t> out;
  if (!a) return out;
  out.resize(static_cast<size_t>(env->GetArrayLength(a)));
  if (!out.empty())
    env->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()),
                            reinterpret_cast<jbyte*>(out.data()));
  return out;
}

// The natives below keep one layout: a long signature wraps after the name,
// its body on the lines after it. The formatter would fold some of them.
// clang-format off

// ---- the engine's view on the host's GL surface

class JniGLView : public engine::GLView {
 public:
  // The view owns neither surface nor context, so it has nothing to wait for here and nothing to
  // tear down in end().
  bool isOpenGLReady() override { return true; }
  void swapBuffers() override {}  // the host's surface swaps after each frame
  void end() override {}
};

// Null until setApplicationFactory is called. _nativeInit runs it only when there is no
// application yet.
ApplicationFactory g_factory = nullptr;

using TouchHandler = void (engine::GLView::*)(int, const intptr_t[], const float[], const float[]);

// The member pointer selects begin, move, end or cancel, so the four touch natives share one set
// of checks. Touches that arrive before a director and its view exist are dropped.
void touches(TouchHandler handler, int n, const intptr_t* ids, const float* xs, const float* ys) {
  auto* d = engine::Director::peekInstance();
  engine::GLView* view = d ? d->getOpenGLView() : nullptr;
  if (view && n > 0) (view->*handler)(n, ids, xs, ys);
}

// The length of ids decides the count. Longer coordinate arrays are cut to it, shorter ones drop
// the whole event: 2 ids with 3 xs and 2 ys pass two touches, 2 ids with 1 x pass none.
void touchArrays(JNIEnv* env, TouchHandler handler, jintArray ids, jfloatArray xs, jfloatArray ys) {
  if (!ids || !xs || !ys) return;
  jsize n = env->GetArrayLength(ids);
  // Must come before the region copies below: asking for more elements than an array has would
  // leave a Java exception pending.
  if (env->GetArrayLength(xs) < n || env->GetArrayLength(ys) < n) return;
  std::vector<jint> i(static_cast<size_t>(n));
  std::vector<float> x(static_cast<size_t>(n)), y(static_cast<size_t>(n));
  std::vector<intptr_t> id(static_cast<size_t>(n));
  if (n) {
    env->GetIntArrayRegion(ids, 0, n, i.data());
    env->GetFloatArrayRegion(xs, 0, n, x.data());
    env->GetFloatArrayRegion(ys, 0, n, y.data());
  }
  // Widened one by one because jint has 32 bits and intptr_t may have 64, so the Java buffer
  // cannot simply be reinterpreted as the id array.
  for (jsize k = 0; k < n; ++k) id[static_cast<size_t>(k)] = i[static_cast<size_t>(k)];
  touches(handler, static_cast<int>(n), id.data(), x.data(), y.data());
}

}  // namespace

// Has to be called before _nativeInit needs an application. A later call replaces the earlier
// factory.
void hostjni::setApplicationFactory(ApplicationFactory factory) { g_factory = factory; }

extern "C" {

// The order matters: the JVM pointer and the class references are in place before the host calls
// are installed, since those calls depend on both. If the JVM does not offer JNI 1.6, the load
// fails before anything is stored.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  void* env = nullptr;
  if (vm->GetEnv(&env, JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  setJavaVM(vm);
  // The answer is not used: a missing host class leaves its slot null and the library still loads.
  loadClasses(static_cast<JNIEnv*>(env));
  rpgcore::installHost(jniHostCalls());
  return JNI_VERSION_1_6;
}

// Undoes JNI_OnLoad in reverse: the host calls go first, then the class references they use, and
// the JVM pointer last. The references can only be deleted through a JNIEnv, so that step is
// skipped when the thread has none.
JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) {
  void* env = nullptr;
  rpgcore::HostSeam::reset();
  if (vm->GetEnv(&env, JNI_VERSION_1_6) == JNI_OK) dropClasses(static_cast<JNIEnv*>(env));
  setJavaVM(nullptr);
}

// ---- the helper class

RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeReqSDKAccountCallback)
(JNIEnv* env, jclass, jint ok, jstring text) {
  entry::reqSDKAccountCallback(ok, Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeGetPhotoCallback)
(JNIEnv* env, jclass, jint ok, jstring path) {
  entry::getPhotoCallback(ok, Text(env, path).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeAlertViewOnClick)(JNIEnv*, jclass, jint button) {
  entry::alertViewOnClick(button);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeWebBrowserCloseClick)(JNIEnv*, jclass, jint rate) {
  entry::webBrowserCloseClick(rate);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeLogToEngine)(JNIEnv* env, jclass, jstring text) {
  entry::logToEngine(Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeExecuteBackgroundLoop)(JNIEnv*, jclass) {
  entry::executeBackgroundLoop();
}
RPG_JNI(jstring, RPGCORE_JNI_HELPER_M, _nativeStrDesEncrypt)
(JNIEnv* env, jclass, jstring text, jstring key) {
  // The answer goes through UTF-8 decoding on its way to Java, so a byte that is not valid UTF-8
  // would arrive as U+FFFD. The result is a local reference, which the JVM frees after handing it
  // to the caller.
  return newString(env, entry::strDesEncrypt(Text(env, text).get(), Text(env, key).get()));
}
RPG_JNI(jint, RPGCORE_JNI_HELPER_M, _nativeGetUtf8StringLength)(JNIEnv* env, jclass, jstring text) {
  return entry::getUtf8StringLength(Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeSetBatteryStatusAndLevel)
(JNIEnv*, jclass, jint state, jfloat level) {
  entry::setBatteryStatusAndLevel(state, level);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeDownloadSuccessOne)(JNIEnv* env, jclass, jstring file) {
  entry::downloadSuccessOne(Text(env, file).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeDownloadFailedOne)(JNIEnv* env, jclass, jstring file) {
  entry::downloadFailedOne(Text(env, file).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeDownloadOnProgress)(JNIEnv*, jclass, jfloat fraction) {
  entry::downloadOnProgress(fraction);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeAllDownloadQueueFinished)(JNIEnv*, jclass) {
  entry::allDownloadQueueFinished();
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeDownloadAImage)(JNIEnv* env, jclass, jstring key) {
  entry::downloadAImage(Text(env, key).get());
}
RPG_JNI(jboolean, RPGCORE_JNI_HELPER_M, _nativeAppOpenUrlBySourceApp)
(JNIEnv* env, jclass, jstring url, jstring source) {
  return entry::appOpenUrlBySourceApp(Text(env, url).get(), Text(env, source).get()) ? JNI_TRUE
                                                                                     : JNI_FALSE;
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeAppMemoryWarning)(JNIEnv*, jclass) {
  entry::appMemoryWarning();
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeUnzipFinishCallback)
(JNIEnv* env, jclass, jboolean ok, jstring message) {
  // jboolean is an unsigned byte, not a C++ bool. The comparison accepts exactly JNI_TRUE, here
  // and in the other natives that take flags.
  entry::unzipFinishCallback(ok == JNI_TRUE, Text(env, message).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeUnzipProgressCallback)
(JNIEnv*, jclass, jfloat fraction) {
  entry::unzipProgressCallback(fraction);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeTerminateGame)(JNIEnv*, jclass, jboolean flag) {
  entry::terminateGame(flag == JNI_TRUE);
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeSDKSwitchUser)(JNIEnv* env, jclass, jstring text) {
  entry::sdkSwitchUser(Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeSDKResultCallback)(JNIEnv* env, jclass, jstring text) {
  entry::sdkResultCallback(Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeSetResourcePaths)
(JNIEnv* env, jclass, jstring work, jstring home) {
  entry::setResourcePaths(Text(env, work).get(), Text(env, home).get());
}
RPG_JNI(void, RPGCORE_JNI_HELPER_M, _nativeRemoteNotificationToken)
(JNIEnv* env, jclass, jboolean ok, jstring token) {
  entry::remoteNotificationToken(ok == JNI_TRUE, Text(env, token).get());
}

// ---- the GL renderer

RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeInit)(JNIEnv*, jclass, jint width, jint height) {
  // Brings up the view, then the application, then the launch. An existing view or application is
  // kept on a further call, while the launch at the end runs each time it is reached.
  engine::Director* director = engine::Director::getInstance();
  if (!director->getOpenGLView()) {
    auto* view = new JniGLView();
    // The size must be known before the launch below, because SetDefaultDesignResolution picks the
    // orientation from it: a 1920x1080 frame gives a 1136x640 design with fixed height, a
    // 1080x1920 frame gives 640x1136 with fixed width.
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    director->setOpenGLView(view);
    // Gives up the reference that came with new. From here the director's hold decides how long
    // the view lives, so do not use the local pointer after this line.
    view->release();
  }
  if (!engine::Application::getInstance()) {
    // The view set above stays in place on this path, so a later call can still launch once a
    // factory has been set.
    if (!g_factory) {
      engine::logError("ERROR: no application to launch");
      return;
    }
    // Nothing is returned to this code, so the factory must leave Application::getInstance()
    // non-null: the launch is called through it without a further check.
    g_factory();
  }
  // When the application is AppDelegate, this runs the whole start chain, AppInit and Start
  // included, on the calling thread before it returns.
  engine::Application::getInstance()->applicationDidFinishLaunching();
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeOnSurfaceChanged)
(JNIEnv*, jclass, jint width, jint height) {
  // A change reported before _nativeInit is ignored, as init receives the size itself. Afterwards
  // the frame size is stored first, since updateViewport has to work from the new one. The design
  // resolution chosen at launch is not picked again here.
  auto* d = engine::Director::peekInstance();
  if (engine::GLView* view = d ? d->getOpenGLView() : nullptr) {
    view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
    d->updateViewport();
  }
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeRender)(JNIEnv*, jclass) {
  // A frame asked for before the director exists does nothing.
  if (auto* d = engine::Director::peekInstance()) d->mainLoop();
}
// AppDelegate sets OnPause and OnResume as the notices for this pair, so besides stopping and
// starting the animation they give up and retake the interpreter lock. A second pause without a
// resume between them releases nothing more, because g_lockTaken is already false.
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeOnPause)(JNIEnv*, jclass) { entry::pause(); }
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeOnResume)(JNIEnv*, jclass) { entry::resume(); }
// This is the host's answer to applicationPrepareRestart, not the request for a restart.
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeRestartGame)(JNIEnv*, jclass) { entry::restartGame(); }
RPG_JNI(jboolean, RPGCORE_JNI_RENDERER_M, _nativeBackgroundFetch)(JNIEnv*, jclass) {
  return entry::backgroundFetch() ? JNI_TRUE : JNI_FALSE;
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeTouchesBegin)
(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
  // A single touch is passed as a batch of one: the addresses of the locals serve as arrays of
  // length 1, valid only until the handler returns.
  intptr_t i = id;
  touches(&engine::GLView::handleTouchesBegin, 1, &i, &x, &y);
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeTouchesEnd)
(JNIEnv*, jclass, jint id, jfloat x, jfloat y) {
  intptr_t i = id;
  touches(&engine::GLView::handleTouchesEnd, 1, &i, &x, &y);
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeTouchesMove)
(JNIEnv* env, jclass, jintArray ids, jfloatArray xs, jfloatArray ys) {
  touchArrays(env, &engine::GLView::handleTouchesMove, ids, xs, ys);
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeTouchesCancel)
(JNIEnv* env, jclass, jintArray ids, jfloatArray xs, jfloatArray ys) {
  touchArrays(env, &engine::GLView::handleTouchesCancel, ids, xs, ys);
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeKeyEvent)
(JNIEnv*, jclass, jint code, jboolean pressed, jboolean alt, jboolean ctrl) {
  entry::keyEvent(code, pressed == JNI_TRUE, alt == JNI_TRUE, ctrl == JNI_TRUE);
}
RPG_JNI(void, RPGCORE_JNI_RENDERER_M, _nativeMouseScroll)(JNIEnv*, jclass, jfloat x, jfloat y) {
  entry::mouseScroll(x, y);
}

// ---- the bitmap class

RPG_JNI(void, RPGCORE_JNI_BITMAP_M, _nativeReturnTextSizeBitmapDC)
(JNIEnv*, jclass, jint w, jint h) {
  entry::returnTextSizeBitmapDC(w, h);
}

// ---- the GL view's edit control

RPG_JNI(jint, RPGCORE_JNI_GLVIEW_M, _nativeOnAttachWithIME)(JNIEnv*, jclass) {
  // The five edit events share one entry with three number slots, and slots an event does not need
  // are 0. Detach puts its reason in the first, Insert and Remove put pos and len in the first
  // two, and Modify fills all three.
  return entry::editText(rpgcore::EditTextEvent::Attach, "", 0, 0, 0);
}
RPG_JNI(jint, RPGCORE_JNI_GLVIEW_M, _nativeOnDetachWithIME)(JNIEnv*, jclass, jint reason) {
  return entry::editText(rpgcore::EditTextEvent::Detach, "", reason, 0, 0);
}
RPG_JNI(jint, RPGCORE_JNI_GLVIEW_M, _nativeOnInsertText)
(JNIEnv* env, jclass, jstring text, jint pos, jint len) {
  return entry::editText(rpgcore::EditTextEvent::Insert, Text(env, text).get(), pos, len, 0);
}
RPG_JNI(jint, RPGCORE_JNI_GLVIEW_M, _nativeOnRemoveText)
(JNIEnv* env, jclass, jstring text, jint pos, jint len) {
  return entry::editText(rpgcore::EditTextEvent::Remove, Text(env, text).get(), pos, len, 0);
}
RPG_JNI(jint, RPGCORE_JNI_GLVIEW_M, _nativeOnModifyText)
(JNIEnv* env, jclass, jstring text, jint a, jint b, jint c) {
  return entry::editText(rpgcore::EditTextEvent::Modify, Text(env, text).get(), a, b, c);
}

// ---- the speech classes

RPG_JNI(void, RPGCORE_JNI_SPEECH_M, _nativeOnPlayEnded)(JNIEnv*, jclass) { entry::playEnded(); }
RPG_JNI(void, RPGCORE_JNI_SPEECH_M, _nativeOnRecordData)
(JNIEnv* env, jclass, jbyteArray pcm, jint bytes, jbyteArray format) {
  std::vector<uint8_t> p = bytesOf(env, pcm), f = bytesOf(env, format);
  // bytes says how much of the buffer counts, which may be less than its length. Negative values
  // are turned into 0 before the cast, as -1 would become a huge size_t and select the whole
  // array. With a 512-byte array, 320 gives 320, 640 gives 512 and -1 gives 0.
  size_t n = bytes < 0 ? 0 : static_cast<size_t>(bytes);
  if (n > p.size()) n = p.size();  // never past the array the host gave
  // A missing format and an empty one look the same to the entry: null with size 0.
  entry::recordData(p.data(), n, f.empty() ? nullptr : f.data(), f.size());
}
RPG_JNI(void, RPGCORE_JNI_SPEECH_M, _nativeOnRecordSaved)(JNIEnv* env, jclass, jstring path) {
  entry::recordSaved(Text(env, path).get());
}
RPG_JNI(void, RPGCORE_JNI_SPEECH_M, _nativeOnRecordPermission)(JNIEnv*, jclass, jint value) {
  entry::recordPermission(value);
}
RPG_JNI(jint, RPGCORE_JNI_SPEECH_M, _nativeEncodeAndSave)
(JNIEnv* env, jclass, jbyteArray pcm, jint bytes, jstring path) {
  std::vector<uint8_t> p = bytesOf(env, pcm);
  // Same limits as in _nativeOnRecordData: never negative, never beyond the copied array.
  size_t n = bytes < 0 ? 0 : static_cast<size_t>(bytes);
  if (n > p.size()) n = p.size();
  // Empty sound data is passed as an explicit null with n at 0, and the entry's result goes back
  // to Java unchanged.
  return entry::encodeAndSave(p.empty() ? nullptr : p.data(), n, Text(env, path).get());
}
RPG_JNI(jint, RPGCORE_JNI_SPEECH_M, _nativeDecodeAndSave)
(JNIEnv* env, jclass, jstring voice, jstring wav) {
  return entry::decodeAndSave(Text(env, voice).get(), Text(env, wav).get());
}
RPG_JNI(void, RPGCORE_JNI_SPEECH_TRANSFER_M, _nativeOnUploadFinished)
(JNIEnv* env, jclass, jstring path, jint state, jstring url) {
  entry::uploadFinished(Text(env, path).get(), state, Text(env, url).get());
}
RPG_JNI(void, RPGCORE_JNI_SPEECH_TRANSFER_M, _nativeOnDownloadFinished)
(JNIEnv* env, jclass, jstring path, jint state) {
  entry::voiceDownloadFinished(Text(env, path).get(), state);
}
RPG_JNI(void, RPGCORE_JNI_RECOGNITION_M, _nativeOnResult)
(JNIEnv* env, jclass, jstring path, jint code, jstring text) {
  // Both Text temporaries live until the call ends, so the two pointers are valid side by side.
  // Either can be null on its own.
  entry::recognitionResult(Text(env, path).get(), code, Text(env, text).get());
}
RPG_JNI(void, RPGCORE_JNI_RECOGNITION_M, _nativeOnError)
(JNIEnv* env, jclass, jstring path, jint code, jint detail) {
  entry::recognitionError(Text(env, path).get(), code, detail);
}
RPG_JNI(void, RPGCORE_JNI_RECOGNITION_M, _nativeOnNetwork)
(JNIEnv* env, jclass, jstring path, jint value) {
  entry::recognitionNetwork(Text(env, path).get(), value);
}
RPG_JNI(void, RPGCORE_JNI_RECOGNITION_M, _nativeOnMessage)(JNIEnv* env, jclass, jstring text) {
  entry::recognitionMessage(Text(env, text).get());
}

// ---- the share plug-ins

RPG_JNI(void, RPGCORE_JNI_SHARE_WRAPPER_M, _nativeOnShareResult)
(JNIEnv* env, jclass, jstring cls, jint code, jstring message) {
  // cls is a Java text, not a jclass reference, so it is converted like the message.
  entry::shareResult(Text(env, cls).get(), code, Text(env, message).get());
}

// clang-format on

}  // extern "C"
