// SPDX-License-Identifier: GPL-3.0-or-later
// Appends timestamped lines to the log file, keeping one older file when it grows too large.
#include "files/LogFile.h"

#include "files/Xdg.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/tokenzr.h>
#include <wx/utils.h>
#include <wx/wxcrt.h>

#include <cstdio>

LogFile::LogFile(wxString path, unsigned long maxBytes) : m_path(std::move(path)), m_maxBytes(maxBytes) {}

wxString LogFile::defaultPath()
{
#ifdef __WINDOWS__
    // Windows keeps a program's own files in the user's local application data folder, not in a
    // dot-folder of the profile (HOME, when set at all, is another program's idea there).
    wxString base;
    if ((!wxGetEnv("XDG_STATE_HOME", &base) || !wxFileName(base).IsAbsolute()) &&
        wxGetEnv("LOCALAPPDATA", &base) && wxFileName(base).IsAbsolute())
        return base + "\\Belfrost\\belfrost.log";
#endif
    return xdg::stateHome() + "/Belfrost/belfrost.log";
}

void LogFile::append(const wxString& text, const wxDateTime& when)
{
    if (m_path.empty())
        return;
    std::string out;
    const std::string stamp(when.Format("%Y-%m-%d %H:%M:%S ").utf8_str());
    wxStringTokenizer lines(text, "\n", wxTOKEN_STRTOK);
    while (lines.HasMoreTokens()) {
        out += stamp;
        out += lines.GetNextToken().utf8_str();
        out += '\n';
    }
    if (out.empty())
        return;

    wxLogNull quiet; // a failure here is reported once below, not through the log it feeds
    const wxFileName name(m_path);
    if (!name.DirExists())
        wxFileName::Mkdir(name.GetPath(), 0700, wxPATH_MKDIR_FULL);
    if (name.FileExists() && name.GetSize() + out.size() > m_maxBytes) {
        const wxString older = m_path + ".1";
        if (wxFileName::FileExists(older))
            wxRemoveFile(older);
        wxRenameFile(m_path, older, true);
    }
    FILE* f = wxFopen(m_path, "ab"); // the file name in the system's own form (UTF-16 on Windows)
    if (!f) {
        if (!m_reported)
            std::fprintf(stderr, "Belfrost: cannot write the log file %s\n", static_cast<const char*>(m_path.utf8_str()));
        m_reported = true;
        return;
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}
