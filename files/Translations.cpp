// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the message catalogues for the user's language.
#include "files/Translations.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

#ifndef BELFROST_LOCALE_DIR
#define BELFROST_LOCALE_DIR ""
#endif

namespace {

// The catalogue's name: belfrost.mo under LANG/LC_MESSAGES of a catalogue folder.
const char* const kCatalogueName = "belfrost";

// Keeps what the library says while it reads the catalogues: its warnings would otherwise reach
// the log in the library's words (or a message box), one per problem.
class HeldMessages : public wxLog {
public:
    HeldMessages() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~HeldMessages() override { wxLog::SetActiveTarget(m_previous); }
    HeldMessages(const HeldMessages&) = delete;
    HeldMessages& operator=(const HeldMessages&) = delete;

    bool any() const { return m_count > 0; }

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString&) override
    {
        if (level <= wxLOG_Message)
            ++m_count;
    }

private:
    wxLog* m_previous;
    int m_count = 0;
};

// The file of `domain` for `language` in the first folder that has one.
wxString catalogueFile(const std::vector<wxString>& folders, const wxString& language, const wxString& domain)
{
    for (const wxString& folder : folders) {
        for (const wxString& name : {language, language.BeforeFirst('_')}) {
            const wxFileName file(folder + "/" + name + "/LC_MESSAGES", domain + ".mo");
            if (file.FileExists())
                return file.GetFullPath();
        }
    }
    return "";
}

// The user's first language is English (the library also names the C locale so), or none is set:
// the texts as written.
bool readsEnglishFirst()
{
    const wxVector<wxString> preferred = wxUILocale::GetPreferredUILanguages();
    return preferred.empty() ||
           preferred[0].BeforeFirst('.').BeforeFirst('@').BeforeFirst('_').BeforeFirst('-').Lower() == "en";
}

} // namespace

std::vector<wxString> catalogueFolders()
{
    std::vector<wxString> folders;
    folders.push_back(wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath() + "/locale");
    if (!wxString(BELFROST_LOCALE_DIR).empty())
        folders.push_back(BELFROST_LOCALE_DIR);
    return folders;
}

std::vector<wxString> useUserLanguage(const std::vector<wxString>& folders)
{
    wxUILocale::UseDefault();
    return loadUserCatalogues(folders);
}

std::vector<wxString> loadUserCatalogues(const std::vector<wxString>& folders)
{
    std::vector<wxString> lines;
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    // Someone who reads English first (or runs under the C locale) reads the texts as written: no
    // catalogue is looked for. Each search lists every language folder of every catalogue folder,
    // /usr/share/locale's hundreds included, which is most of what a start spends on languages.
    if (readsEnglishFirst()) {
        translations->SetLanguage(wxLANGUAGE_ENGLISH_US);
        return lines;
    }
    for (const wxString& folder : folders) {
        if (wxFileName::DirExists(folder))
            wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);
    }

    // One search, for this program's catalogue. The library's catalogue then follows the same
    // language rather than searching again: the window is in one language. Where this program has
    // no catalogue for the user's languages, the library's own texts still come in their language.
    // (Empty when none of the user's languages has a catalogue here.)
    const wxString language = translations->GetBestTranslation(kCatalogueName, wxLANGUAGE_ENGLISH_US);
    const bool translated = !language.empty() && language.BeforeFirst('_').BeforeFirst('-') != "en";
    if (translated)
        translations->SetLanguage(language);

    // The library's catalogue comes from the system; a broken one is the system's problem, but
    // still said once.
    {
        HeldMessages held;
        translations->AddStdCatalog();
        if (held.any())
            lines.push_back(wxString::Format(
                "The wxWidgets library's translation for %s could not be read; its own buttons and messages stay "
                "in English.",
                translations->GetBestTranslation("wxstd-3.2")));
    }
    if (!translated)
        return lines;

    const wxString file = catalogueFile(folders, language, kCatalogueName);
    bool loaded = false;
    bool complained = false;
    {
        HeldMessages held;
        loaded = translations->AddCatalog(kCatalogueName, wxLANGUAGE_ENGLISH_US);
        complained = held.any();
    }
    // Not loaded although there is a file for the language (a cut-off file is refused silently).
    if (!loaded && (complained || !file.empty())) {
        // Half a language is worse than none: the library's buttons go back to English too.
        auto* english = new wxTranslations;
        english->SetLanguage(wxLANGUAGE_ENGLISH_US);
        wxTranslations::Set(english);
        lines.push_back(wxString::Format("The translation %s could not be read; Belfrost shows its texts in English.",
                                         file.empty() ? language : file));
    }
    return lines;
}
