// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: the SDL2 functions the alarm sound plays with, taken from the SDL2 shared library when the alarm
// first sounds rather than linked into the window program, so that starting the program does not load SDL2
// and the many libraries it brings with it. No GUI dependencies.
#pragma once

#include "sound/AlarmSound.h"

#include <SDL.h>

#include <memory>
#include <string>

// The soname of the SDL2 runtime library.
constexpr const char* kSdlLibraryName = "libSDL2-2.0.so.0";

// The SDL2 functions used by the sound, resolved from the library.
struct SdlAudioApi {
    decltype(&SDL_SetHint) setHint = nullptr;
    decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&SDL_GetError) getError = nullptr;
    decltype(&SDL_SetError) setError = nullptr;
    decltype(&SDL_RWFromFile) rwFromFile = nullptr;
    decltype(&SDL_LoadWAV_RW) loadWavRw = nullptr;
    decltype(&SDL_FreeWAV) freeWav = nullptr;
    decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
};

// Loads the shared library `libraryName` (once; it then stays loaded) and resolves the functions above.
// nullptr when the library cannot be loaded or lacks one of them; *error then says why.
const SdlAudioApi* loadSdlAudio(const std::string& libraryName, std::string* error);

// The Linux alarm sound, taking SDL2 from `libraryName` at its first start. When that library cannot be
// loaded, startLooped() returns false and says so in lastProblems(), as when no audio output opens.
// AlarmSound::create() uses kSdlLibraryName.
std::unique_ptr<AlarmSound> createSdlAlarmSound(const std::string& libraryName);
