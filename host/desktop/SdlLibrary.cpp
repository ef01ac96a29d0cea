// SDL2 loaded on demand (see SdlLibrary.h).
#include "host/desktop/SdlLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "host/desktop/HostLog.h"

namespace host {
namespace {

// The library's name as the system installs it (its soname).
constexpr const char* kLibrary = "libSDL2-2.0.so.0";

// Lets sdlLoaded() answer without starting a load, which a call to sdl() would do.
std::atomic<bool> g_loaded{false};

// F is deduced from the table's slot, so the address is cast to the exact type SDL's header
// declares for that function.
template <class F>
bool resolve(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  if (!slot) hostLog("GLContext: %s has no %s", kLibrary, name);
  return slot != nullptr;
}

const SdlLibrary* load() {
  // RTLD_NOW makes unresolved symbols fail here and not in the middle of a later call. RTLD_LOCAL
  // keeps SDL's symbols out of the lookup for other libraries.
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    hostLog("GLContext: cannot load %s: %s", kLibrary, dlerror());
    return nullptr;
  }
  // Static, so the pointer handed out stays valid after load() returns.
  static SdlLibrary lib;
  // The chain stops at the first missing function, so one name is logged and the table is withheld
  // as a whole. A function added to SdlLibrary needs its line here too, or its slot stays null.
  bool ok = resolve(handle, "SDL_GetError", lib.GetError) &&
            resolve(handle, "SDL_free", lib.free) && resolve(handle, "SDL_WasInit", lib.WasInit) &&
            resolve(handle, "SDL_GetClipboardText", lib.GetClipboardText) &&
            resolve(handle, "SDL_SetClipboardText", lib.SetClipboardText) &&
            resolve(handle, "SDL_SetHint", lib.SetHint) &&
            resolve(handle, "SDL_InitSubSystem", lib.InitSubSystem) &&
            resolve(handle, "SDL_QuitSubSystem", lib.QuitSubSystem) &&
            resolve(handle, "SDL_PollEvent", lib.PollEvent) &&
            resolve(handle, "SDL_CreateWindow", lib.CreateWindow) &&
            resolve(handle, "SDL_DestroyWindow", lib.DestroyWindow) &&
            resolve(handle, "SDL_GetWindowSize", lib.GetWindowSize) &&
            resolve(handle, "SDL_GetWindowID", lib.GetWindowID) &&
            resolve(handle, "SDL_GL_ResetAttributes", lib.GL_ResetAttributes) &&
            resolve(handle, "SDL_GL_SetAttribute", lib.GL_SetAttribute) &&
            resolve(handle, "SDL_GL_CreateContext", lib.GL_CreateContext) &&
            resolve(handle, "SDL_GL_DeleteContext", lib.GL_DeleteContext) &&
            resolve(handle, "SDL_GL_MakeCurrent", lib.GL_MakeCurrent) &&
            resolve(handle, "SDL_GL_SetSwapInterval", lib.GL_SetSwapInterval) &&
            resolve(handle, "SDL_GL_SwapWindow", lib.GL_SwapWindow) &&
            resolve(handle, "SDL_GL_GetDrawableSize", lib.GL_GetDrawableSize) &&
            resolve(handle, "SDL_NewAudioStream", lib.NewAudioStream) &&
            resolve(handle, "SDL_AudioStreamPut", lib.AudioStreamPut) &&
            resolve(handle, "SDL_AudioStreamFlush", lib.AudioStreamFlush) &&
            resolve(handle, "SDL_AudioStreamAvailable", lib.AudioStreamAvailable) &&
            resolve(handle, "SDL_AudioStreamGet", lib.AudioStreamGet) &&
            resolve(handle, "SDL_FreeAudioStream", lib.FreeAudioStream) &&
            resolve(handle, "SDL_OpenAudioDevice", lib.OpenAudioDevice) &&
            resolve(handle, "SDL_PauseAudioDevice", lib.PauseAudioDevice) &&
            resolve(handle, "SDL_CloseAudioDevice", lib.CloseAudioDevice) &&
            resolve(handle, "SDL_DequeueAudio", lib.DequeueAudio) &&
            resolve(handle, "SDL_GetQueuedAudioSize", lib.GetQueuedAudioSize) &&
            resolve(handle, "SDL_QueueAudio", lib.QueueAudio);
  // The handle stays open for the process: windows may live to its end.
  if (!ok) return nullptr;
  // Set only once every slot is filled.
  g_loaded = true;
  return &lib;
}

}  // namespace

// A failed load is remembered as well: later calls return null without trying or logging again, so
// callers have to check the result.
const SdlLibrary* sdl() {
  static const SdlLibrary* lib = load();  // once, thread-safe
  return lib;
}

// False both before the first sdl() call and after a failed load. Code that only needs SDL if it
// is already in use can ask here without mapping the library.
bool sdlLoaded() { return g_loaded.load(); }

}  // namespace host
