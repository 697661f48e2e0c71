// SPDX-License-Identifier: GPL-3.0-or-later
// "Start Belfrost when I log in": the user's autostart entry, $XDG_CONFIG_HOME/autostart/<id>.desktop.
// Decides what ticking or unticking does to the files there; the menu item only asks the user when
// a hand-edited file is in the way, and shows the result. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class LoginStart {
public:
    // What a tick or an untick does, worked out before anything is touched.
    struct Plan {
        bool write = false;   // write the entry Belfrost makes
        wxArrayString remove; // files to take away
        // Files among those written over or taken away that differ from what Belfrost writes (and
        // from the entry earlier versions told users to copy): the user edited them, so asks first.
        wxArrayString handEdited;
        // The state asked for, so the question can name it.
        bool enable = false;
    };

    // The autostart folder and the command the entry runs (the program, without arguments).
    LoginStart(wxString autostartDir, wxString program);
    // The current user's folder, and this program as a login would find it: by its name when the
    // PATH leads to this executable, else by its full path.
    static LoginStart forUser();

    // <dir>/org.belfrost.Belfrost.desktop
    wxString entryPath() const;
    // <dir>/belfrost-autostart.desktop: the file earlier versions told users to copy there by hand.
    wxString oldEntryPath() const;
    // What Belfrost writes: a desktop entry that starts the program in the tray.
    wxString entryText() const;

    // Whether Belfrost starts at login: an entry (ours or the old one) exists and is not switched
    // off by its Hidden or X-GNOME-Autostart-enabled key (a desktop's own settings may do that).
    bool enabled() const;

    Plan plan(bool enable) const;
    // The yes/no question for a plan with hand-edited files.
    static wxString question(const Plan& plan);
    // Carries out the plan, creating the folder when missing. Returns "" when done, else why not.
    wxString apply(const Plan& plan) const;

    // `path` as one argument of a desktop entry's Exec key (quoted and escaped where needed).
    static wxString execArgument(const wxString& path);

private:
    wxString m_dir;
    wxString m_program;
};
