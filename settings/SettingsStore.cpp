// The settings store per platform, and the file store (with its merge of outside edits) where there is no registry.
#include "settings/SettingsStore.h"

#include "files/Xdg.h"
#include "settings/DurableFile.h"
#include "settings/SettingsRepair.h"

#include <wx/file.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>

#ifdef __WXMSW__
#include <wx/msw/regconf.h>
#endif

#include <vector>

namespace {

const char* const kAppName = "Belfrost";

void ensureDirectoryOf(const wxString& file, wxArrayString* problems)
{
    wxLogNull quiet; // reported once, below, rather than also by the library
    const wxString dir = wxFileName(file).GetPath();
    if (!dir.empty() && !wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL))
        problems->push_back(
            wxString::Format("Cannot create the settings directory %s; settings will not be saved.", dir));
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

// The entries of settings text that the library reads without complaint (SettingsText::kept).
std::map<wxString, wxString> parseEntries(const std::string& text)
{
    std::map<wxString, wxString> entries;
    wxMemoryInputStream in(text.data(), text.size());
    LibraryLogCapture quiet; // what it would say was said when the file was read at start-up
    wxFileConfig parsed(in, SettingsTextConv());
    parsed.SetExpandEnvVars(false);
    collectEntries(parsed, "", &entries);
    return entries;
}

} // namespace

LoadGuard::LoadGuard(const wxString& userFile, wxArrayString* problems) : m_problems(problems)
{
    ensureDirectoryOf(userFile, problems);
    m_userFileReadable = repairUserFile(userFile, problems, &m_readText);
    m_capture = new LibraryLogCapture;
}

void LoadGuard::finishLoading()
{
    LibraryLogCapture* capture = m_capture;
    m_capture = nullptr;
    const wxArrayString lines = capture->lines;
    delete capture; // restores the previous log target
    for (const auto& line : lines)
        m_problems->push_back("Settings: " + line);
}

LoadGuard::~LoadGuard()
{
    if (m_capture)
        finishLoading();
}

DurableFileConfig::DurableFileConfig(const wxString& userFile, const wxString& machineFile, wxArrayString* problems)
    : LoadGuard(userFile, problems),
      wxFileConfig(kAppName, wxEmptyString, m_userFileReadable ? userFile : wxString(), machineFile,
                   (m_userFileReadable ? wxCONFIG_USE_LOCAL_FILE : 0) |
                       (machineFile.empty() ? 0 : wxCONFIG_USE_GLOBAL_FILE),
                   SettingsTextConv()),
      m_userFile(userFile), m_readOnly(!m_userFileReadable)
{
    finishLoading();
    // Phrases and addresses are stored as typed: "$HOME" in a phrase is not a variable.
    SetExpandEnvVars(false);
    m_onDisk = parseEntries(m_readText);
    std::string().swap(m_readText);
}

DurableFileConfig::~DurableFileConfig()
{
    // Saving here means the base class finds nothing left to write with its own, non-atomic flush.
    Flush();
}

wxString DurableFileConfig::fullPath(const wxString& key) const
{
    const wxConfigPathChanger change(this, key);
    return GetPath() + "/" + change.Name();
}

void DurableFileConfig::changedKey(const wxString& key)
{
    m_dirty = true;
    if (!m_takingOutsideEdits)
        m_changedKeys.insert(fullPath(key));
}

void DurableFileConfig::changedGroup(const wxString& key)
{
    m_dirty = true;
    if (!m_takingOutsideEdits)
        m_changedGroups.insert(fullPath(key));
}

bool DurableFileConfig::changedHere(const wxString& path) const
{
    if (m_changedKeys.count(path))
        return true;
    // The group itself or any group above it.
    for (size_t slash = path.rfind('/'); slash != wxString::npos && slash > 0; slash = path.rfind('/', slash - 1))
        if (m_changedGroups.count(path.Left(slash)))
            return true;
    return m_changedGroups.count("/") > 0;
}

bool DurableFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    changedKey(oldName);
    changedKey(newName);
    return wxFileConfig::RenameEntry(oldName, newName);
}

bool DurableFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    changedGroup(oldName);
    changedGroup(newName);
    return wxFileConfig::RenameGroup(oldName, newName);
}

bool DurableFileConfig::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty)
{
    changedKey(key);
    return wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty);
}

bool DurableFileConfig::DeleteGroup(const wxString& key)
{
    changedGroup(key);
    return wxFileConfig::DeleteGroup(key);
}

bool DurableFileConfig::DeleteAll()
{
    m_dirty = true;
    m_changedGroups.insert("/");
    return wxFileConfig::DeleteAll();
}

bool DurableFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
    changedKey(key);
    return wxFileConfig::DoWriteString(key, value);
}

bool DurableFileConfig::DoWriteLong(const wxString& key, long value)
{
    changedKey(key);
    return wxFileConfig::DoWriteLong(key, value);
}

void DurableFileConfig::takeOutsideEdits()
{
    // A file that is gone takes nothing away: the store's values are written as they are.
    if (!wxFileName::Exists(m_userFile))
        return;
    std::string bytes;
    wxString error;
    if (!readWholeFile(m_userFile, &bytes, &error)) {
        wxLogWarning("The settings file %s could not be read again before saving (%s): changes made to it since "
                     "Belfrost read it are replaced.",
                     m_userFile, error);
        return;
    }
    const SettingsText text = readSettingsText(bytes);
    if (!text.setAside.empty())
        wxLogWarning("%s", setAsideBeforeSave(m_userFile, text));
    const Entries onDisk = parseEntries(text.kept);

    m_takingOutsideEdits = true;
    const wxString oldPath = GetPath();
    auto take = [&](const wxString& path) {
        if (changedHere(path))
            return;
        const auto before = m_onDisk.find(path);
        const auto now = onDisk.find(path);
        if (now == onDisk.end())
            DeleteEntry(path);
        else if (before == m_onDisk.end() || before->second != now->second)
            Write(path, now->second);
    };
    for (const auto& entry : onDisk)
        take(entry.first);
    for (const auto& entry : m_onDisk)
        if (!onDisk.count(entry.first))
            take(entry.first);
    SetPath(oldPath);
    m_takingOutsideEdits = false;
}

bool DurableFileConfig::Flush(bool /*currentOnly*/)
{
    if (!m_dirty)
        return true;
    if (m_readOnly) {
        wxLogWarning("The settings were not saved to %s: the file could not be read at start-up, and saving "
                     "would replace it.",
                     m_userFile);
        return false;
    }
    takeOutsideEdits();
    wxMemoryOutputStream out;
    if (!Save(out, SettingsTextConv())) { // also marks the store as saved
        wxLogWarning("Could not save the settings to %s: they could not be converted to text.", m_userFile);
        return false;
    }
    const size_t size = out.GetSize();
    std::string data(size, '\0');
    if (size > 0)
        out.CopyTo(&data[0], size);
    wxString error;
    if (!writeFileDurably(m_userFile, data, &error)) {
        // Said at every failed save: each one is a change that is not kept.
        wxLogWarning("Could not save the settings to %s: %s", m_userFile, error);
        return false;
    }
    m_onDisk = parseEntries(data);
    m_changedKeys.clear();
    m_changedGroups.clear();
    m_dirty = false;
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

namespace {

// A file store that never saves.
class ReadOnlyFileConfig : public wxFileConfig {
public:
    ReadOnlyFileConfig(const wxString& userFile, const wxString& machineFile)
        : wxFileConfig(kAppName, wxEmptyString, userFile, machineFile,
                       wxCONFIG_USE_LOCAL_FILE | (machineFile.empty() ? 0 : wxCONFIG_USE_GLOBAL_FILE),
                       SettingsTextConv())
    {
        SetExpandEnvVars(false);
    }
    // Nothing is written: the base class's own flush at its end finds nothing changed.
    bool Flush(bool = false) override { return true; }
    // The base class would remove the user's file.
    bool DeleteAll() override { return false; }
};

} // namespace

wxConfigBase* openSettingsReadOnly(wxArrayString* problems)
{
    const wxString userFile = userSettingsFile();
    if (wxFileName::FileExists(userFile) && !wxFile::Access(userFile, wxFile::read)) {
        problems->push_back("The settings file " + userFile + " cannot be read.");
        return nullptr;
    }
    wxLogNull quiet; // what the library says of damaged lines is for the window's start
    return new ReadOnlyFileConfig(userFile, "/etc/Belfrost.conf");
}
