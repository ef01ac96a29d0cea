// The Android host: the library side of the JNI contract.
//
// Loading the library (JNI_OnLoad) keeps the JVM and the host classes and
// installs the host's methods as the bridge's host (rpgcore::installHost).
// The natives (JniNatives.cpp) are the Java_<package>_<class>_native...
// functions the host calls; the package paths are build settings
// (host/CMakeLists.txt). The library needs no JVM to be linked: only the
// JNIEnv the JVM hands over is used.
#pragma once

#include "src/platform/HostCalls.h"

namespace engine {
class Application;
}

namespace hostjni {

// The host's methods as calls into the JVM.
rpgcore::HostCalls jniHostCalls();

// What makes the application delegate when the host launches the engine
// (nativeInit). The library that links the game's application sets it.
using ApplicationFactory = engine::Application* (*)();
void setApplicationFactory(ApplicationFactory factory);

}  // namespace hostjni
