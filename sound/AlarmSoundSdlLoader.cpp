// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: loading SDL2 when the alarm first sounds (see AlarmSoundSdlLoader.h).
#include "sound/AlarmSoundSdlLoader.h"

#include "sound/DynamicLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>


const SdlAudioApi* loadSdlAudio(const std::string& libraryName, std::string* error)
{
    // Each library that loaded stays loaded for the life of the program (SDL's audio thread runs its code);
    // a library that did not load is tried again at the next start.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SdlAudioApi>> loaded;

    std::lock_guard<std::mutex> lock(mutex);
    const auto found = loaded.find(libraryName);
    if (found != loaded.end())
        return found->second.get();

    std::string reason;
    dlerror();
    void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        reason = text ? text : "it could not be opened";
    } else {
        auto api = std::make_unique<SdlAudioApi>();
        const bool complete = resolveSymbol(library, "SDL_SetHint", api->setHint, &reason) &&
                              resolveSymbol(library, "SDL_InitSubSystem", api->initSubSystem, &reason) &&
                              resolveSymbol(library, "SDL_QuitSubSystem", api->quitSubSystem, &reason) &&
                              resolveSymbol(library, "SDL_GetError", api->getError, &reason) &&
                              resolveSymbol(library, "SDL_SetError", api->setError, &reason) &&
                              resolveSymbol(library, "SDL_RWFromFile", api->rwFromFile, &reason) &&
                              resolveSymbol(library, "SDL_LoadWAV_RW", api->loadWavRw, &reason) &&
                              resolveSymbol(library, "SDL_FreeWAV", api->freeWav, &reason) &&
                              resolveSymbol(library, "SDL_OpenAudioDevice", api->openAudioDevice, &reason) &&
                              resolveSymbol(library, "SDL_CloseAudioDevice", api->closeAudioDevice, &reason) &&
                              resolveSymbol(library, "SDL_PauseAudioDevice", api->pauseAudioDevice, &reason);
        if (complete)
            return loaded.emplace(libraryName, std::move(api)).first->second.get();
        dlclose(library);
    }
    if (error)
        *error = reason;
    return nullptr;
}
