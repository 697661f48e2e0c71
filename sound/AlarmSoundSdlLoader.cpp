// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: loading SDL2 when the alarm first sounds (see AlarmSoundSdlLoader.h).
#include "sound/AlarmSoundSdlLoader.h"

#include "sound/DynamicLibrary.h"

const SdlAudioApi* loadSdlAudio(const std::string& libraryName, std::string* error)
{
    // A library that did not load is tried again at the next start of the sound.
    return loadLibraryOnce<SdlAudioApi>(libraryName, error, [](void* library, SdlAudioApi& api, std::string* reason) {
        return resolveSymbol(library, "SDL_SetHint", api.setHint, reason) &&
               resolveSymbol(library, "SDL_InitSubSystem", api.initSubSystem, reason) &&
               resolveSymbol(library, "SDL_QuitSubSystem", api.quitSubSystem, reason) &&
               resolveSymbol(library, "SDL_GetError", api.getError, reason) &&
               resolveSymbol(library, "SDL_SetError", api.setError, reason) &&
               resolveSymbol(library, "SDL_RWFromFile", api.rwFromFile, reason) &&
               resolveSymbol(library, "SDL_LoadWAV_RW", api.loadWavRw, reason) &&
               resolveSymbol(library, "SDL_FreeWAV", api.freeWav, reason) &&
               resolveSymbol(library, "SDL_OpenAudioDevice", api.openAudioDevice, reason) &&
               resolveSymbol(library, "SDL_CloseAudioDevice", api.closeAudioDevice, reason) &&
               resolveSymbol(library, "SDL_PauseAudioDevice", api.pauseAudioDevice, reason);
    });
}
