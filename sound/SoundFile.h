// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: the user's own alarm sound read with libsndfile (WAV, Ogg Vorbis, FLAC, MP3), loaded when
// first needed, so that the window program starts and idles without it. Decoding is a stream: a long
// song never sits in memory whole. No GUI dependencies.
#pragma once

#include <sndfile.h>

#include <string>

// The soname of the libsndfile runtime library.
constexpr const char* kSndfileLibraryName = "libsndfile.so.1";

struct SndfileApi {
    decltype(&sf_open) open = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_short) readfShort = nullptr;
    decltype(&sf_seek) seek = nullptr;
    decltype(&sf_strerror) strerror = nullptr;
};

// Loads the library (once; it then stays loaded) and resolves the functions above. nullptr when it
// cannot be loaded; *error then says why.
const SndfileApi* loadSndfile(const std::string& libraryName, std::string* error);

// A sample at or below this (of 32767) is below -60 dBFS: a file with no louder sample is silent.
constexpr int kSilentPeak = 32;
constexpr double kShortestSoundSeconds = 0.1;

// Why `path` cannot be the alarm sound, or empty when it can: missing, unreadable, not audio, shorter
// than 0.1 s, or silent. `whole` reads every sample (for silence); otherwise only what opening the file
// tells. A whole check is remembered by path, size and modification time, and any check of an
// unchanged file returns it at once.
std::string soundFileProblem(const SndfileApi& api, const std::string& path, bool whole);
// Whether the whole check of the file as it now is has been remembered.
bool soundFileCheckedWhole(const std::string& path);
