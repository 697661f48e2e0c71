// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store per platform, and the file store (which keeps edits made to its file meanwhile).
#include "settings/SettingsStore.h"

#include "files/Xdg.h"
#include "settings/DurableFile.h"
#include "settings/SettingsRepair.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/translation.h>

#ifdef __WXMSW__
#include <wx/msw/regconf.h>
#endif

#include <algorithm>
#include <map>

namespace {

const char* const kAppName = "Belfrost";

void ensureDirectoryOf(const wxString& file, wxArrayString* problems)
{
    wxLogNull quiet; // reported once, below, rather than also by the library
    const wxString dir = wxFileName(file).GetPath();
    if (!dir.empty() && !wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL))
        problems->push_back(
            // TRANSLATORS: %s is the folder's name.
            wxString::Format(_("Cannot create the settings directory %s; settings will not be saved."), dir));
}

// A file store that never writes by itself.
class ReadOnlyFileConfig : public wxFileConfig {
public:
    // Either file name may be empty: no such file.
    ReadOnlyFileConfig(const wxString& userFile, const wxString& machineFile)
        : wxFileConfig(kAppName, wxEmptyString, userFile, machineFile,
                       (userFile.empty() ? 0 : wxCONFIG_USE_LOCAL_FILE) |
                           (machineFile.empty() ? 0 : wxCONFIG_USE_GLOBAL_FILE),
                       SettingsTextConv())
    {
        SetExpandEnvVars(false);
    }
    // Nothing is written: the base class's own flush at its end finds nothing to do.
    bool Flush(bool = false) override { return true; }
    // The base class would remove the user's file.
    bool DeleteAll() override { return false; }
};

// Settings text (SettingsText::kept) in a store of its own, with no file behind it.
std::unique_ptr<wxFileConfig> parse(const std::string& text)
{
    wxMemoryInputStream in(text.data(), text.size());
    LibraryLogCapture quiet; // what it would say of the text was said when the file was read at start-up
    auto config = std::make_unique<wxFileConfig>(in, SettingsTextConv());
    config->SetExpandEnvVars(false);
    return config;
}

// The lines of the user's file that `config` holds.
std::string textOf(wxFileConfig& config)
{
    wxMemoryOutputStream out;
    config.Save(out, SettingsTextConv());
    std::string text(out.GetSize(), '\0');
    if (!text.empty())
        out.CopyTo(&text[0], text.size());
    return text;
}

// The full path of every entry of settings text as the settings library writes it, in the order of its
// lines (the library lists them sorted by name).
std::vector<wxString> entryPathsInOrder(const std::string& text)
{
    auto unescape = [](const wxString& name) {
        wxString out;
        for (size_t i = 0; i < name.length(); ++i)
            if (name[i] != '\\' || ++i < name.length())
                out += name[i];
        return out;
    };
    std::vector<wxString> paths;
    wxString group;
    for (wxString line : wxSplit(wxString::FromUTF8(text.data(), text.size()), '\n', '\0')) {
        line.Trim(false);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            group = "/" + unescape(line.Mid(1).BeforeFirst(']'));
            continue;
        }
        paths.push_back(group + "/" + unescape(line.BeforeFirst('=').Trim()));
    }
    return paths;
}

// Every entry below `group` ("" for the root), by full path.
void collectEntries(wxConfigBase& config, const wxString& group, std::map<wxString, wxString>* entries)
{
    config.SetPath(group.empty() ? wxString("/") : group);
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstEntry(name, cookie); more; more = config.GetNextEntry(name, cookie)) {
        wxString value;
        config.Read(name, &value);
        (*entries)[group + "/" + name] = value;
    }
    std::vector<wxString> groups;
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie))
        groups.push_back(name);
    for (const wxString& g : groups)
        collectEntries(config, group + "/" + g, entries);
}

} // namespace

DurableFileConfig::DurableFileConfig(const wxString& userFile, const wxString& machineFile, wxArrayString* problems)
    : wxConfigBase(kAppName), m_userFile(userFile), m_machineFile(machineFile)
{
    // Phrases and addresses are stored as typed: "$HOME" in a phrase is not a variable.
    SetExpandEnvVars(false);
    ensureDirectoryOf(userFile, problems);
    m_readOnly = !repairUserFile(userFile, problems, &m_lastText);
    readFiles(problems);
}

DurableFileConfig::~DurableFileConfig()
{
    Flush();
}

void DurableFileConfig::readFiles(wxArrayString* problems)
{
    LibraryLogCapture capture;
    m_file = std::make_unique<ReadOnlyFileConfig>(m_readOnly ? wxString() : m_userFile, m_machineFile);
    if (problems)
        for (const auto& line : capture.lines)
            // TRANSLATORS: %s is what the settings library said of the settings file.
            problems->push_back(wxString::Format(_("Settings: %s"), line));
}

void DurableFileConfig::SetPath(const wxString& path)
{
    m_file->SetPath(path);
}

const wxString& DurableFileConfig::GetPath() const
{
    return m_file->GetPath();
}

bool DurableFileConfig::GetFirstGroup(wxString& name, long& index) const
{
    return m_file->GetFirstGroup(name, index);
}

bool DurableFileConfig::GetNextGroup(wxString& name, long& index) const
{
    return m_file->GetNextGroup(name, index);
}

bool DurableFileConfig::GetFirstEntry(wxString& name, long& index) const
{
    return m_file->GetFirstEntry(name, index);
}

bool DurableFileConfig::GetNextEntry(wxString& name, long& index) const
{
    return m_file->GetNextEntry(name, index);
}

size_t DurableFileConfig::GetNumberOfEntries(bool recursive) const
{
    return m_file->GetNumberOfEntries(recursive);
}

size_t DurableFileConfig::GetNumberOfGroups(bool recursive) const
{
    return m_file->GetNumberOfGroups(recursive);
}

bool DurableFileConfig::HasGroup(const wxString& name) const
{
    return m_file->HasGroup(name);
}

bool DurableFileConfig::HasEntry(const wxString& name) const
{
    return m_file->HasEntry(name);
}

bool DurableFileConfig::DoReadString(const wxString& key, wxString* value) const
{
    return m_file->Read(key, value);
}

bool DurableFileConfig::DoReadLong(const wxString& key, long* value) const
{
    return m_file->Read(key, value);
}

bool DurableFileConfig::DoReadBinary(const wxString& key, wxMemoryBuffer* buffer) const
{
    return m_file->Read(key, buffer);
}

wxString DurableFileConfig::fullPath(const wxString& key) const
{
    const wxConfigPathChanger change(m_file.get(), key);
    return m_file->GetPath() + "/" + change.Name();
}

void DurableFileConfig::changedKey(const wxString& key)
{
    m_dirty = true;
    const wxString path = fullPath(key);
    if (m_changedKeySet.insert(path).second)
        m_changedKeys.push_back(path);
}

void DurableFileConfig::changedGroup(const wxString& key)
{
    m_dirty = true;
    m_changedGroups.insert(fullPath(key));
}

bool DurableFileConfig::changedHere(const wxString& path) const
{
    if (m_changedKeySet.count(path))
        return true;
    // The entry's group or any group above it.
    for (size_t slash = path.rfind('/'); slash != wxString::npos && slash > 0; slash = path.rfind('/', slash - 1))
        if (m_changedGroups.count(path.Left(slash)))
            return true;
    return m_changedGroups.count("/") > 0;
}

bool DurableFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
    changedKey(key);
    return m_file->Write(key, value);
}

bool DurableFileConfig::DoWriteLong(const wxString& key, long value)
{
    changedKey(key);
    return m_file->Write(key, value);
}

bool DurableFileConfig::DoWriteBinary(const wxString& key, const wxMemoryBuffer& buffer)
{
    changedKey(key);
    return m_file->Write(key, buffer);
}

bool DurableFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    changedKey(oldName);
    changedKey(newName);
    return m_file->RenameEntry(oldName, newName);
}

bool DurableFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    changedGroup(oldName);
    changedGroup(newName);
    return m_file->RenameGroup(oldName, newName);
}

bool DurableFileConfig::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty)
{
    changedKey(key);
    return m_file->DeleteEntry(key, deleteGroupIfEmpty);
}

bool DurableFileConfig::DeleteGroup(const wxString& key)
{
    changedGroup(key);
    return m_file->DeleteGroup(key);
}

bool DurableFileConfig::DeleteAll()
{
    m_dirty = true;
    m_changedGroups.insert("/");
    // The machine-wide values stay; the user's are gone from the store, and from the file at the save.
    m_file = std::make_unique<ReadOnlyFileConfig>(wxString(), m_machineFile);
    return true;
}

std::string DurableFileConfig::currentFileText() const
{
    // A file that is gone or empty is what an interrupted save of another program leaves: the program's
    // values are saved whole.
    if (!wxFileName::Exists(m_userFile))
        return m_lastText;
    std::string bytes;
    wxString error;
    if (!readWholeFile(m_userFile, &bytes, &error)) {
        // TRANSLATORS: %1$s is the settings file's name, %2$s the system's reason.
        wxLogWarning(_("The settings file %1$s could not be read again before saving (%2$s): changes made to it "
                       "since Belfrost read it are replaced."),
                     m_userFile, error);
        return m_lastText;
    }
    if (bytes.empty())
        return m_lastText;
    SettingsText text = readSettingsText(bytes);
    if (!text.setAside.empty())
        wxLogWarning("%s", setAsideBeforeSave(m_userFile, text));
    return std::move(text.kept);
}

std::string DurableFileConfig::merged(const std::string& onDisk) const
{
    const std::string mineText = textOf(*m_file);
    const auto mine = parse(mineText);
    std::map<wxString, wxString> mineEntries;
    collectEntries(*mine, "", &mineEntries);

    const auto out = parse(m_changedGroups.count("/") ? std::string() : onDisk);
    for (const wxString& group : m_changedGroups)
        out->DeleteGroup(group);
    // In the order of the program's lines, so that new entries read as the program wrote them.
    std::vector<wxString> paths = entryPathsInOrder(mineText);
    const std::set<wxString> inOrder(paths.begin(), paths.end());
    for (const auto& entry : mineEntries)
        if (!inOrder.count(entry.first))
            paths.push_back(entry.first);
    for (const wxString& path : paths) {
        const auto entry = mineEntries.find(path);
        if (entry != mineEntries.end() && changedHere(path))
            out->Write(path, entry->second);
    }
    // Deleted last, the top-level ones after all others: the settings library loses track of its lines
    // when a group is deleted after the first top-level entry was (seen with wxWidgets 3.2.2).
    std::vector<wxString> deleted;
    for (const wxString& key : m_changedKeys)
        if (!mineEntries.count(key))
            deleted.push_back(key);
    std::stable_partition(deleted.begin(), deleted.end(), [](const wxString& key) { return key.rfind('/') > 0; });
    for (const wxString& key : deleted)
        out->DeleteEntry(key);
    return textOf(*out);
}

bool DurableFileConfig::Flush(bool /*currentOnly*/)
{
    if (!m_dirty)
        return true;
    if (m_readOnly) {
        // TRANSLATORS: %s is the settings file's name.
        wxLogWarning(_("The settings were not saved to %s: the file could not be read at start-up, and saving "
                       "would replace it."),
                     m_userFile);
        return false;
    }
    const std::string data = merged(currentFileText());
    wxString error;
    if (!writeFileDurably(m_userFile, data, &error)) {
        // Said at every failed save: each one is a change that is not kept.
        // TRANSLATORS: %1$s is the settings file's name, %2$s the system's reason.
        wxLogWarning(_("Could not save the settings to %1$s: %2$s"), m_userFile, error);
        return false;
    }
    m_lastText = data;
    m_changedKeys.clear();
    m_changedKeySet.clear();
    m_changedGroups.clear();
    m_dirty = false;
    const wxString path = GetPath();
    readFiles(nullptr);
    SetPath(path);
    return true;
}

wxString userSettingsFile()
{
    return xdg::configHome() + "/" + kAppName + ".conf";
}

wxConfigBase* openSettingsStore(wxArrayString* problems)
{
#ifdef __WXMSW__
    (void)problems;
    auto* store = new wxRegConfig(kAppName, wxEmptyString, wxEmptyString, wxEmptyString, wxCONFIG_USE_GLOBAL_FILE);
    store->SetExpandEnvVars(false);
    return store;
#else
    return new DurableFileConfig(userSettingsFile(), "/etc/Belfrost.conf", problems);
#endif
}

wxConfigBase* openSettingsReadOnly(wxArrayString* problems)
{
    const wxString userFile = userSettingsFile();
    if (wxFileName::FileExists(userFile) && !wxFile::Access(userFile, wxFile::read)) {
        // TRANSLATORS: %s is the settings file's name.
        problems->push_back(wxString::Format(_("The settings file %s cannot be read."), userFile));
        return nullptr;
    }
    wxLogNull quiet; // what the library says of damaged lines is for the window's start
    return new ReadOnlyFileConfig(userFile, "/etc/Belfrost.conf");
}
