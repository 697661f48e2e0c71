// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the copy of the last page fetched.
#include "files/PageCopy.h"

#include "files/Xdg.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>

#ifdef __WINDOWS__
#include <wx/file.h>
#else
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#endif

namespace {
constexpr const char* kPageCopyName = "BelfrostTmp.html";
}

#ifdef __WINDOWS__

wxString pageCopyPath()
{
    return kPageCopyName;
}

wxString writePageCopy(const std::string& body)
{
    wxLogNull quiet; // the caller reports the failure in its own words
    wxTempFile copy;
    if (copy.Open(kPageCopyName) && copy.Write(body.data(), body.size()) && copy.Commit())
        return wxString();
    copy.Discard(); // a failed rename leaves the temporary file behind otherwise
    return _("it could not be written");
}

#else

wxString pageCopyPath()
{
    return xdg::cacheHome() + "/Belfrost/" + kPageCopyName;
}

wxString writePageCopy(const std::string& body)
{
    const wxString path = pageCopyPath();
    const wxString dir = wxFileName(path).GetPath();
    {
        wxLogNull quiet; // the reason is told below
        if (!wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL))
            // TRANSLATORS: why the copy of the page was not kept; %s is the folder's name.
            return wxString::Format(_("the folder %s could not be created"), dir);
    }
    // mkstemp creates the file exclusively with mode 0600, whatever the umask.
    std::string temporary = std::string(path.fn_str()) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        // TRANSLATORS: why the copy of the page was not kept; %1$s is the folder's name, %2$s the system's reason.
        return wxString::Format(_("no file could be created in %1$s (%2$s)"), dir, std::strerror(errno));
    const char* data = body.data();
    std::size_t left = body.size();
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.fn_str()) != 0)
        error = errno;
    if (error == 0)
        return wxString();
    unlink(temporary.c_str());
    // TRANSLATORS: why the copy of the page was not kept; %1$s is the file's name, %2$s the system's reason.
    return wxString::Format(_("%1$s could not be written (%2$s)"), path, std::strerror(error));
}

#endif
