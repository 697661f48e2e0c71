// SPDX-License-Identifier: GPL-3.0-or-later
// Linux: loading libsndfile and checking a chosen alarm sound (see SoundFile.h).
#include "sound/SoundFile.h"

#include "sound/DynamicLibrary.h"

#include <wx/translation.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Decides whether a file can serve as the alarm sound, going from file system checks to a full
// decode through libsndfile functions resolved at run time. Callers get the function table from
// loadSndfile and pass it to soundFileProblem. Outcomes of whole checks sit in one map guarded by
// a mutex, and an entry counts only while the file's size and modification time still match.
struct Remembered {
    off_t size = 0;
    long long mtimeNs = 0;
    std::string problem;
};

std::mutex g_checksMutex;
// Callers hold g_checksMutex for the call and for as long as they use the map or a pointer into
// it.
std::map<std::string, Remembered>& checks()
{
    static std::map<std::string, Remembered> remembered;
    return remembered;
}

long long mtimeNs(const struct stat& st)
{
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// The remembered whole check of the file as `st` describes it, if any.
const Remembered* remembered(const std::string& path, const struct stat& st)
{
    const auto found = checks().find(path);
    if (found == checks().end() || found->second.size != st.st_size || found->second.mtimeNs != mtimeNs(st))
        return nullptr;
    return &found->second;
}

// Why a file cannot be the alarm sound, as UTF-8.
std::string cannotRead(int error)
{
    // TRANSLATORS: why a sound file cannot be used; %s is the system's reason.
    return wxString::Format(_("it cannot be read: %s"), std::strerror(error)).utf8_string();
}

// No handle exists after a failed open, so the null argument asks libsndfile for the error of that
// open.
std::string notAudio(const SndfileApi& api)
{
    // TRANSLATORS: why a sound file cannot be used; %s is the decoding library's reason.
    return wxString::Format(_("it is not audio (%s)"), wxString::FromUTF8(api.strerror(nullptr))).utf8_string();
}

std::string tooShort()
{
    // TRANSLATORS: why a sound file cannot be used.
    return _("it is shorter than 0.1 s").utf8_string();
}

} // namespace

const SndfileApi* loadSndfile(const std::string& libraryName, std::string* error)
{
    return loadLibraryOnce<SndfileApi>(libraryName, error, [](void* library, SndfileApi& api, std::string* reason) {
        return resolveSymbol(library, "sf_open", api.open, reason) &&
               resolveSymbol(library, "sf_close", api.close, reason) &&
               resolveSymbol(library, "sf_readf_short", api.readfShort, reason) &&
               resolveSymbol(library, "sf_seek", api.seek, reason) &&
               resolveSymbol(library, "sf_strerror", api.strerror, reason);
    });
}

bool soundFileCheckedWhole(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    std::lock_guard<std::mutex> lock(g_checksMutex);
    return remembered(path, st) != nullptr;
}

std::string soundFileProblem(const SndfileApi& api, const std::string& path, bool whole)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? _("it is missing").utf8_string() : cannotRead(errno);
    if (S_ISDIR(st.st_mode))
        return _("it is a folder, not a file").utf8_string();
    {
        // The lock ends with this block, so a long decode does not hold up other checks; two
        // threads may then decode the same file, and the later one's entry stays.
        std::lock_guard<std::mutex> lock(g_checksMutex);
        if (const Remembered* known = remembered(path, st))
            return known->problem;
    }
    if (access(path.c_str(), R_OK) != 0)
        return cannotRead(errno);

    // libsndfile expects a zeroed format field when opening for reading.
    SF_INFO info{};
    SNDFILE* file = api.open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return notAudio(api);
    std::string problem;
    // Judged from the header alone: at 44100 Hz, fewer than 4410 frames is too short.
    if (info.samplerate <= 0 || info.channels <= 0 ||
        static_cast<double>(info.frames) < kShortestSoundSeconds * info.samplerate) {
        problem = tooShort();
    } else if (whole) {
        std::vector<short> chunk(static_cast<std::size_t>(4096 * info.channels));
        int peak = 0;
        sf_count_t frames = 0;
        sf_count_t got = 0;
        while ((got = api.readfShort(file, chunk.data(), 4096)) > 0) {
            frames += got;
            // Widened to int first, because the magnitude of -32768 does not fit in a short.
            for (sf_count_t i = 0; i < got * info.channels; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(chunk[static_cast<std::size_t>(i)])));
        }
        // The header's frame count may exceed what really decodes, so the length is tested again
        // on the frames read.
        if (static_cast<double>(frames) < kShortestSoundSeconds * info.samplerate)
            problem = tooShort();
        else if (peak <= kSilentPeak)
            problem = _("it is silent").utf8_string();
    }
    api.close(file);
    if (whole) {
        std::lock_guard<std::mutex> lock(g_checksMutex);
        // Uses the size and time taken before decoding, so a file changed meanwhile no longer
        // matches its entry. An empty problem is stored too, marking a usable file.
        checks()[path] = Remembered{st.st_size, mtimeNs(st), problem};
    }
    return problem;
}
