// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: taking one function from a library opened with dlopen, for the libraries the sound loads
// when the alarm first sounds.
#pragma once

#include <dlfcn.h>

#include <string>

// Resolves `name` into `function`; false, with the reason in *error, when the library lacks it.
template <typename Function> bool resolveSymbol(void* library, const char* name, Function& function, std::string* error)
{
    dlerror();
    void* address = dlsym(library, name);
    if (address == nullptr) {
        const char* reason = dlerror();
        *error = std::string("it has no ") + name + (reason ? std::string(" (") + reason + ")" : std::string());
        return false;
    }
    function = reinterpret_cast<Function>(address);
    return true;
}
