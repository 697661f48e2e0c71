// Opens the per-user settings store: the registry on Windows, a file elsewhere. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>
#include <wx/strconv.h>

class wxLog;

// How the settings files are read and written: a leading byte-order mark is skipped, each line is
// read as UTF-8 where it is valid UTF-8 and as ISO-8859-1 (the library's own fallback) where it
// is not, line by line, so that one line saved by an older editor does not change how the others
// read. Everything is written as UTF-8.
class SettingsTextConv : public wxMBConv {
public:
    size_t ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen = wxNO_LEN) const override;
    size_t FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen = wxNO_LEN) const override;
    wxMBConv* Clone() const override { return new SettingsTextConv; }
};

// Prepares the user's file and captures what the library logs while the store parses it.
// A base of DurableFileConfig so that it runs before the file store's own constructor.
class LoadGuard {
protected:
    LoadGuard(const wxString& userFile, wxArrayString* problems);
    ~LoadGuard();
    void finishLoading();

    bool m_userFileReadable = true;

private:
    wxArrayString* m_problems;
    wxLog* m_capture = nullptr;
};

// A file store whose Flush replaces the file atomically (temporary file in the same directory,
// fsync, rename), so a crash at any moment leaves either the old or the new settings.
class DurableFileConfig : private LoadGuard, public wxFileConfig {
public:
    // userFile is read and written; machineFile (may be empty) is only read, for values the
    // user's file lacks. Problems met while loading (damaged or unreadable file) are appended
    // to *problems as one line each, without "\n".
    DurableFileConfig(const wxString& userFile, const wxString& machineFile, wxArrayString* problems);
    ~DurableFileConfig() override;

    bool Flush(bool currentOnly = false) override;

    const wxString& userFile() const { return m_userFile; }

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;

private:
    // Changed since the last save (the base class keeps its own flag private).
    bool m_dirty = false;
    wxString m_userFile;
    bool m_readOnly = false; // the user's file exists but could not be read: never overwrite it
};

// $XDG_CONFIG_HOME/Belfrost.conf (or ~/.config/Belfrost.conf).
wxString userSettingsFile();

// The store the program uses, opened once. Problems are appended to *problems.
wxConfigBase* openSettingsStore(wxArrayString* problems);

// The same settings for reading only ("belfrost --check"): nothing is created, repaired, set aside
// or written, so the files stay byte for byte as they were. A missing user file reads as empty;
// one that exists but cannot be read is a problem (appended to *problems) and gives nullptr.
wxConfigBase* openSettingsReadOnly(wxArrayString* problems);
