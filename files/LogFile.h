// SPDX-License-Identifier: GPL-3.0-or-later
// The log file kept beside the log pane, so that what the alarm did survives a reboot.
// No GUI dependencies.
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

class LogFile {
public:
    // Rotates to path + ".1" when the file would grow past maxBytes.
    explicit LogFile(wxString path = defaultPath(), unsigned long maxBytes = 1024 * 1024);

    // Writes each non-empty line of text with the date and time in front.
    void append(const wxString& text, const wxDateTime& when = wxDateTime::Now());

    const wxString& path() const { return m_path; }

    // $XDG_STATE_HOME/Belfrost/belfrost.log (or ~/.local/state/Belfrost/belfrost.log); on Windows
    // without XDG_STATE_HOME, %LOCALAPPDATA%\Belfrost\belfrost.log.
    static wxString defaultPath();

private:
    wxString m_path;
    unsigned long m_maxBytes;
    bool m_reported = false;
};
