// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: taking one function from a library opened with dlopen, for the libraries the sound loads
// when the alarm first sounds.
#pragma once

#include <dlfcn.h>

#include <wx/translation.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

// Resolves `name` into `function`; false, with the reason in *error, when the library lacks it.
template <typename Function> bool resolveSymbol(void* library, const char* name, Function& function, std::string* error)
{
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        const char* reason = dlerror();
        // TRANSLATORS: why a library cannot be used: %1$s is the name of a function it lacks, %2$s the system's
        // reason.
        *error = (reason ? wxString::Format(_("it has no %1$s (%2$s)"), name, wxString::FromUTF8(reason))
                         // TRANSLATORS: why a library cannot be used: %s is the name of a function it lacks.
                         : wxString::Format(_("it has no %s"), name))
                     .utf8_string();
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}

// The functions of the library `libraryName`, opened once for the life of the program (an audio thread may
// run its code at any time); `resolve(library, api, &reason)` fills them. Null, with the reason in *error,
// when the library cannot be opened or lacks a function; such a library is tried again at the next call.
template <typename Api, typename Resolve>
const Api* loadLibraryOnce(const std::string& libraryName, std::string* error, Resolve resolve)
{
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<Api>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = loaded.find(libraryName);
    if (found != loaded.end())
        return found->second.get();

    std::string reason;
    dlerror();
    void* library = dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* text = dlerror();
        // TRANSLATORS: why a library cannot be used.
        reason = text ? std::string(text) : _("it could not be opened").utf8_string();
    } else {
        auto api = std::make_unique<Api>();
        if (resolve(library, *api, &reason))
            return loaded.emplace(libraryName, std::move(api)).first->second.get();
        dlclose(library);
    }
    if (error)
        *error = reason;
    return nullptr;
}
