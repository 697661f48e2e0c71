// Opens the per-user settings store: the registry on Windows, a file elsewhere. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>

#include <map>
#include <set>
#include <string>

class LibraryLogCapture;

// Prepares the user's file and captures what the library logs while the store parses it.
// A base of DurableFileConfig so that it runs before the file store's own constructor.
class LoadGuard {
protected:
    LoadGuard(const wxString& userFile, wxArrayString* problems);
    ~LoadGuard();
    void finishLoading();

    bool m_userFileReadable = true;
    std::string m_readText; // the user's file as the store reads it, without the lines set aside

private:
    wxArrayString* m_problems;
    LibraryLogCapture* m_capture = nullptr;
};

// A file store whose Flush replaces the file atomically (temporary file in the same directory,
// fsync, rename), so a crash at any moment leaves either the old or the new settings.
//
// Before each save the file is read again: what was changed in it since this store last read or saved
// it (by hand, in an editor) is kept, unless the program changed the same value meanwhile. The program's
// changes are the keys it wrote or deleted, and the groups it deleted or renamed (which it then owns
// whole, with every key in them).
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
    // Full paths ("/conditions/3/text") to values, of one file's entries.
    using Entries = std::map<wxString, wxString>;

    wxString fullPath(const wxString& key) const;
    void changedKey(const wxString& key);
    void changedGroup(const wxString& key);
    bool changedHere(const wxString& path) const;
    // Reads the file again and takes into the store what changed there since it was last read or saved,
    // where the program has not changed it.
    void takeOutsideEdits();

    // Changed since the last save (the base class keeps its own flag private).
    bool m_dirty = false;
    wxString m_userFile;
    bool m_readOnly = false; // the user's file exists but could not be read: never overwrite it
    Entries m_onDisk;        // the user's file as last read or saved
    std::set<wxString> m_changedKeys, m_changedGroups; // by the program since then
    bool m_takingOutsideEdits = false;                 // the writes are not the program's own
};

// $XDG_CONFIG_HOME/Belfrost.conf (or ~/.config/Belfrost.conf).
wxString userSettingsFile();

// The store the program uses, opened once. Problems are appended to *problems.
wxConfigBase* openSettingsStore(wxArrayString* problems);

// The same settings for reading only ("belfrost --check"): nothing is created, repaired, set aside
// or written, so the files stay byte for byte as they were. A missing user file reads as empty;
// one that exists but cannot be read is a problem (appended to *problems) and gives nullptr.
wxConfigBase* openSettingsReadOnly(wxArrayString* problems);
