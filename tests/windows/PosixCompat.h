// SPDX-License-Identifier: GPL-3.0-or-later
// Force-included into the shared unit tests when they are built for Windows: the few POSIX C
// library calls their fixtures use (setenv, unsetenv, mkdtemp), made of the C runtime's own.
#pragma once

#ifdef _WIN32
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// The C runtime has no way to remove a variable other than setting it empty, which removes it.
inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

// Replaces the trailing XXXXXX with a fresh name and creates that folder.
inline char* mkdtemp(char* pattern)
{
    const size_t n = std::strlen(pattern);
    if (n < 6 || std::strcmp(pattern + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    const std::string original(pattern);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::memcpy(pattern, original.c_str(), n + 1);
        if (_mktemp_s(pattern, n + 1) != 0)
            return nullptr;
        if (_mkdir(pattern) == 0)
            return pattern;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}
#endif
