// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the per-user settings store: the registry on Windows, a file elsewhere. No GUI dependencies.
#pragma once

#include <wx/arrstr.h>
#include <wx/confbase.h>
#include <wx/fileconf.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

// The settings file store. Its Flush replaces the file atomically (temporary file in the same directory,
// fsync, rename), so a crash at any moment leaves either the old or the new settings.
//
// Before each save the file is read again, and the save writes what it holds with the program's changes
// since the last save applied to it: edits made to the file meanwhile (by hand, in an editor) are kept
// wherever the program did not change the same value. The program's changes are the keys it wrote or
// deleted, and the groups it deleted or renamed, which it then owns whole. After the save the store
// reads the file afresh, so it holds those edits too.
class DurableFileConfig : public wxConfigBase {
public:
    // userFile is read and written; machineFile (may be empty) is only read, for values the
    // user's file lacks. Problems met while loading (damaged or unreadable file) are appended
    // to *problems as one line each, without "\n".
    DurableFileConfig(const wxString& userFile, const wxString& machineFile, wxArrayString* problems);
    ~DurableFileConfig() override;

    bool Flush(bool currentOnly = false) override;

    const wxString& userFile() const { return m_userFile; }

    void SetPath(const wxString& path) override;
    const wxString& GetPath() const override;
    bool GetFirstGroup(wxString& name, long& index) const override;
    bool GetNextGroup(wxString& name, long& index) const override;
    bool GetFirstEntry(wxString& name, long& index) const override;
    bool GetNextEntry(wxString& name, long& index) const override;
    size_t GetNumberOfEntries(bool recursive = false) const override;
    size_t GetNumberOfGroups(bool recursive = false) const override;
    bool HasGroup(const wxString& name) const override;
    bool HasEntry(const wxString& name) const override;

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool deleteGroupIfEmpty = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

protected:
    bool DoReadString(const wxString& key, wxString* value) const override;
    bool DoReadLong(const wxString& key, long* value) const override;
    bool DoReadBinary(const wxString& key, wxMemoryBuffer* buffer) const override;
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteLong(const wxString& key, long value) override;
    bool DoWriteBinary(const wxString& key, const wxMemoryBuffer& buffer) override;

private:
    // Reads the user's file (unless it could not be read at start-up) and the machine-wide file; what the
    // library says of them is appended to *problems, when given.
    void readFiles(wxArrayString* problems);
    wxString fullPath(const wxString& key) const;
    void changedKey(const wxString& key);
    void changedGroup(const wxString& key);
    // Whether the program changed the entry at `path` since the last save.
    bool changedHere(const wxString& path) const;
    // The user's file as it is now, without what the library cannot read; what it held at the last
    // read or save when it is gone, empty or unreadable.
    std::string currentFileText() const;
    // The text to save: `onDisk` with the program's changes applied.
    std::string merged(const std::string& onDisk) const;

    wxString m_userFile, m_machineFile;
    bool m_readOnly = false; // the user's file exists but could not be read: never overwrite it
    // The program's view: the user's file as last read or saved, the machine-wide values, and the
    // program's changes since. Its own saving is never used.
    std::unique_ptr<wxFileConfig> m_file;
    std::string m_lastText;              // the user's file as last read or saved
    bool m_dirty = false;                // changed since the last save
    std::vector<wxString> m_changedKeys; // in the order first changed
    std::set<wxString> m_changedKeySet, m_changedGroups;
};

// $XDG_CONFIG_HOME/Belfrost.conf (or ~/.config/Belfrost.conf).
wxString userSettingsFile();

// The store the program uses, opened once. Problems are appended to *problems.
wxConfigBase* openSettingsStore(wxArrayString* problems);

// The same settings for reading only ("belfrost --check"): nothing is created, repaired, set aside
// or written, so the files stay byte for byte as they were. A missing user file reads as empty;
// one that exists but cannot be read is a problem (appended to *problems) and gives nullptr.
wxConfigBase* openSettingsReadOnly(wxArrayString* problems);
