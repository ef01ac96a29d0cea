// SDL2 for the window and the sound card of the desktop host, loaded the first
// time either is asked for. A headless run that plays no sound never maps the
// library, nor the two dozen audio, X11 and Wayland libraries it brings along
// (several milliseconds of every start).
// The types and constants come from SDL's headers as usual; only the calls
// go through this table.
#pragma once

#include <SDL.h>

namespace host {

struct SdlLibrary {
  decltype(&::SDL_GetError) GetError;
  decltype(&::SDL_free) free;
  decltype(&::SDL_WasInit) WasInit;
  decltype(&::SDL_GetClipboardText) GetClipboardText;
  decltype(&::SDL_SetClipboardText) SetClipboardText;
  decltype(&::SDL_SetHint) SetHint;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_PollEvent) PollEvent;
  decltype(&::SDL_CreateWindow) CreateWindow;
  decltype(&::SDL_DestroyWindow) DestroyWindow;
  decltype(&::SDL_GetWindowSize) GetWindowSize;
  decltype(&::SDL_GetWindowID) GetWindowID;
  decltype(&::SDL_GL_ResetAttributes) GL_ResetAttributes;
  decltype(&::SDL_GL_SetAttribute) GL_SetAttribute;
  decltype(&::SDL_GL_CreateContext) GL_CreateContext;
  decltype(&::SDL_GL_DeleteContext) GL_DeleteContext;
  decltype(&::SDL_GL_MakeCurrent) GL_MakeCurrent;
  decltype(&::SDL_GL_SetSwapInterval) GL_SetSwapInterval;
  decltype(&::SDL_GL_SwapWindow) GL_SwapWindow;
  decltype(&::SDL_GL_GetDrawableSize) GL_GetDrawableSize;
  decltype(&::SDL_NewAudioStream) NewAudioStream;
  decltype(&::SDL_AudioStreamPut) AudioStreamPut;
  decltype(&::SDL_AudioStreamFlush) AudioStreamFlush;
  decltype(&::SDL_AudioStreamAvailable) AudioStreamAvailable;
  decltype(&::SDL_AudioStreamGet) AudioStreamGet;
  decltype(&::SDL_FreeAudioStream) FreeAudioStream;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&::SDL_DequeueAudio) DequeueAudio;
  decltype(&::SDL_GetQueuedAudioSize) GetQueuedAudioSize;
  decltype(&::SDL_QueueAudio) QueueAudio;
};

// The library, loaded on the first call (any thread; once); null, with a
// log line, when it or one of its functions cannot be found.
const SdlLibrary* sdl();
// True once sdl() has loaded the library.
bool sdlLoaded();

}  // namespace host
