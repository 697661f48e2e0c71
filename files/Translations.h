// SPDX-License-Identifier: GPL-3.0-or-later
// The user's language: the locale's conventions for the windows and the message catalogues of the
// program and of the wx library. No GUI dependencies; every program of Belfrost calls it first.
#pragma once

#include <wx/string.h>
#include <wx/translation.h>

#include <vector>

// The folders catalogues are looked for in, in order: "locale" beside the running executable (a
// build tree, or a Windows folder), then the installed one.
std::vector<wxString> catalogueFolders();

// Loads the program's catalogue and the library's for the user's language, looked for in `folders`.
// A text a catalogue lacks stays in English. A catalogue that cannot be read leaves every text in
// English; the returned lines (without a leading "\n") say so, for the log. The C library's locale
// is left as it is (the check program parses pages under the C locale).
std::vector<wxString> loadUserCatalogues(const std::vector<wxString>& folders = catalogueFolders());

// The same, after taking the user's locale for the windows: its numbers, dates and direction.
std::vector<wxString> useUserLanguage(const std::vector<wxString>& folders = catalogueFolders());

// The translation of a text with characters beyond ASCII ("Sound\u2026", "Alarm \u2014 %s"), written in
// UTF-8 in the source. `_()` reads its text in the locale's encoding, and the C locale's is ASCII:
// such a text would come out empty there.
inline wxString trUtf8(const char* text)
{
    return wxGetTranslation(wxString::FromUTF8(text));
}
