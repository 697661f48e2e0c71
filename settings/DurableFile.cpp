// SPDX-License-Identifier: GPL-3.0-or-later
// The crash-safe replacement of a file: a fresh temporary file beside it, fsync, rename, fsync of the folder.
#include "settings/DurableFile.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>

#ifndef __WXMSW__
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <random>

bool readWholeFile(const wxString& path, std::string* out, wxString* error)
{
    wxFile file;
    {
        wxLogNull quiet; // reported by the caller, with what follows from it
        if (!file.Open(path) || !file.IsOpened()) {
            *error = wxSysErrorMsgStr();
            return false;
        }
    }
    const wxFileOffset length = file.Length();
    if (length < 0) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    out->resize(static_cast<size_t>(length));
    wxLogNull quiet;
    const ssize_t n = length > 0 ? file.Read(&(*out)[0], out->size()) : 0;
    if (n == wxInvalidOffset || static_cast<size_t>(n) != out->size()) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    return true;
}

wxString saveTarget(const wxString& path)
{
    wxFileName name(path);
    for (int hops = 0; hops < 40 && name.Exists(wxFILE_EXISTS_SYMLINK); ++hops) {
        const wxFileName target = name.ResolveLink();
        if (!target.IsOk() || target.GetFullPath() == name.GetFullPath())
            break;
        name = target;
    }
    return name.GetFullPath();
}

wxString randomTemporaryName(const wxString& target)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    wxString name = target + ".tmp-";
    for (int i = 0; i < 12; ++i)
        name += kLetters[pick(random)];
    return name;
}

#ifndef __WXMSW__
namespace {

// How many names are tried when each one is taken already (by a link someone planted, or by the
// temporary file of a run that crashed).
constexpr int kNameAttempts = 100;

wxString systemError()
{
    return wxString::FromUTF8(std::strerror(errno));
}

bool writeAll(int fd, const std::string& data)
{
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool writeFileDurably(const wxString& path, const std::string& data, wxString* error,
                      const TemporaryName& temporaryName)
{
    // Written beside the file that is replaced, so that the rename stays on one file system and
    // a settings file that is a symbolic link stays one.
    const wxString target = saveTarget(path);
    const std::string targetName(target.fn_str());
    struct stat old {};
    const bool replacing = ::stat(targetName.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    // O_EXCL with O_CREAT never opens an existing file, nor follows a link in the name's place;
    // O_NOFOLLOW says so once more.
    std::string tmpName;
    int fd = -1;
    for (int attempt = 1; fd < 0; ++attempt) {
        tmpName = std::string(temporaryName(target).fn_str());
        fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && (errno != EEXIST || attempt == kNameAttempts)) {
            *error = systemError();
            return false;
        }
    }
    auto fail = [&](int openFd) {
        *error = systemError();
        if (openFd >= 0)
            ::close(openFd);
        ::unlink(tmpName.c_str());
        return false;
    };
    if (!writeAll(fd, data))
        return fail(fd);
    // The mode the user gave the file is kept; a new file is for its owner only.
    if (replacing && ::fchmod(fd, old.st_mode & 0777) != 0)
        return fail(fd);
    if (::fsync(fd) != 0)
        return fail(fd);
    if (::close(fd) != 0)
        return fail(-1);
    if (::rename(tmpName.c_str(), targetName.c_str()) != 0)
        return fail(-1);
    // Make the rename itself durable.
    const std::string dir(wxFileName(target).GetPath().fn_str());
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
#else
// Windows keeps the settings in the registry; this file store only serves the shared tests there.
bool writeFileDurably(const wxString& path, const std::string& data, wxString* error, const TemporaryName&)
{
    wxFile file;
    if (!file.Create(path, true, wxS_IRUSR | wxS_IWUSR) || !file.Write(data.data(), data.size()) || !file.Flush()) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    return true;
}
#endif
