// The settings store per platform, and the crash-safe file store used where there is no registry.
#include "conditions/SettingsStore.h"

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#ifdef __WXMSW__
#include <wx/msw/regconf.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Becomes the registry key on Windows and the base name of the user's .conf file elsewhere, so
// changing it leaves existing settings behind.
const char* const kAppName = "Belfrost";

// Collects what the library logs while a file is parsed, instead of letting it pop up.
class CaptureLog : public wxLog {
public:
    wxArrayString lines;

protected:
    void DoLogTextAtLevel(wxLogLevel level, const wxString& msg) override
    {
        // Lower wxLog levels are more severe, so this keeps errors and warnings and drops
        // informational messages.
        if (level <= wxLOG_Warning)
            lines.push_back(msg);
    }
};

bool isValidUtf8(const std::string& s)
{
    // FromUTF8 gives an empty string for invalid input, which is why empty content is accepted
    // beforehand. A NUL byte is valid UTF-8 and needs its own test.
    return s.empty() || (s.find('\0') == std::string::npos && !wxString::FromUTF8(s.data(), s.size()).empty());
}

// A line the file store understands: blank, a comment, a [group] or key=value with a key.
bool isWellFormedLine(const std::string& raw)
{
    std::string line = raw;
    // getline strips only the newline, so a file with CRLF line ends still carries the carriage
    // return here.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return true;
    const char c = line[first];
    if (c == ';' || c == '#')
        return true;
    if (c == '[') {
        const auto last = line.find_last_not_of(" \t");
        // The name between the brackets needs at least one character: "[a]" has last = first + 2
        // and passes, "[]" has last = first + 1 and fails.
        return line[last] == ']' && last > first + 1;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    // "=5" has no key and is refused, while "key=" with an empty value is accepted.
    return line.find_first_not_of(" \t", first) < eq && c != '=';
}

bool readWholeFile(const wxString& path, std::string* out)
{
    std::ifstream in(path.fn_str(), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    // For an empty file this sets the fail bit on ss, not on in, so the result is still true with
    // an empty string.
    ss << in.rdbuf();
    if (in.bad())
        return false;
    *out = ss.str();
    return true;
}

#ifndef __WXMSW__
// Writes a temporary file in the target's own directory, syncs it, then renames it over the
// target. A crash at any step leaves either the old content or the new under the real name, not a
// half-written mix.
bool writeFileDurably(const wxString& path, const std::string& data, wxString* error)
{
    // The process id keeps two running instances from writing into the same temporary file.
    const wxString tmp = path + wxString::Format(".tmp-%lu", wxGetProcessId());
    const std::string tmpName(tmp.fn_str());
    // The renamed file keeps this mode, so the settings end up readable and writable by their
    // owner only.
    int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked; p and left advance by what was taken until
        // nothing remains. An interrupted call is simply repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = wxString::FromUTF8(std::strerror(errno));
            ::close(fd);
            ::unlink(tmpName.c_str());
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The data must be on disk before the rename, or a power loss could leave the real name
    // pointing at an incomplete file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        ::unlink(tmpName.c_str());
        return false;
    }
    if (::rename(tmpName.c_str(), std::string(path.fn_str()).c_str()) != 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        ::unlink(tmpName.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string dir(wxFileName(path).GetPath().fn_str());
    // A bare file name has no directory part and means the working directory. Failure to open or
    // sync the directory is not reported, because the new content is already in place by then.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
#endif

// Before the store parses the user's file: a file with lines it cannot understand is copied
// aside, then rewritten with only the lines that are well formed. Returns false when the file
// exists but cannot be read.
bool checkUserFile(const wxString& path, wxArrayString* problems)
{
    // A missing file is the normal first start, not a problem: the store begins empty and may be
    // saved.
    if (!wxFileName::FileExists(path))
        return true;
    std::string content;
    if (!readWholeFile(path, &content)) {
        problems->push_back(wxString::Format(
            "Settings file %s cannot be read; starting with default settings, and changes will not be saved.",
            path));
        return false;
    }
    std::string cleaned;
    bool damaged = false;
    if (!isValidUtf8(content)) {
        damaged = true; // not text at all: nothing in it can be trusted
    } else {
        std::istringstream lines(content);
        std::string line;
        // For example "a=1", "junk", "b=2" leaves "a=1" and "b=2" in cleaned. Content that is not
        // UTF-8 skips this loop, so cleaned stays empty.
        while (std::getline(lines, line)) {
            if (isWellFormedLine(line)) {
                cleaned += line;
                cleaned += '\n';
            } else {
                damaged = true;
            }
        }
    }
    if (!damaged)
        return true;

    wxString copy = path + wxDateTime::Now().Format(".damaged-%Y%m%d-%H%M%S");
    // A second damaged file within the same second gets "-2", then "-3", so earlier copies are
    // kept.
    for (int n = 2; wxFileName::FileExists(copy); ++n)
        copy = path + wxDateTime::Now().Format(".damaged-%Y%m%d-%H%M%S") + wxString::Format("-%d", n);
    // The copy must succeed before anything is rewritten. Otherwise the result is false, which
    // makes the store read-only and leaves the user's file as it was.
    if (!wxCopyFile(path, copy, false)) {
        problems->push_back(wxString::Format(
            "Settings file %s is damaged and could not be copied aside; starting with default settings, "
            "and changes will not be saved.",
            path));
        return false;
    }
#ifndef __WXMSW__
    wxString error;
    writeFileDurably(path, cleaned, &error);
#endif
    problems->push_back(wxString::Format(
        "Settings file %s was damaged; a copy was kept as %s, and the settings that could be read are used.", path,
        copy));
    return true;
}

void ensureDirectoryOf(const wxString& file, wxArrayString* problems)
{
    wxLogNull quiet; // reported once, below, rather than also by the library
    const wxString dir = wxFileName(file).GetPath();
    if (!dir.empty() && !wxFileName::DirExists(dir) && !wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL))
        problems->push_back(
            wxString::Format("Cannot create the settings directory %s; settings will not be saved.", dir));
}

} // namespace

// The file check comes before the store parses anything, and the log capture stays active until
// finishLoading(). DurableFileConfig passes m_userFileReadable to wxFileConfig, so this base has
// to be constructed first.
LoadGuard::LoadGuard(const wxString& userFile, wxArrayString* problems)
    : m_problems(problems), m_capture(new CaptureLog)
{
    ensureDirectoryOf(userFile, problems);
    m_userFileReadable = checkUserFile(userFile, problems);
    m_previousLog = wxLog::SetActiveTarget(m_capture);
}

void LoadGuard::finishLoading()
{
    // The previous target goes back before the capture is deleted, so that wxLog does not hold a
    // dangling pointer.
    wxLog::SetActiveTarget(m_previousLog);
    for (const auto& line : static_cast<CaptureLog*>(m_capture)->lines)
        m_problems->push_back("Settings: " + line);
    delete m_capture;
    // Null marks loading as finished, which keeps the destructor from running this a second time.
    m_capture = nullptr;
}

// Covers a constructor that throws before finishLoading() was called: the previous log target is
// still restored.
LoadGuard::~LoadGuard()
{
    if (m_capture)
        finishLoading();
}

// An unreadable user file is neither named to the base class nor enabled in its flags, and
// m_readOnly then blocks each Flush(), so the file on disk is not overwritten with defaults.
DurableFileConfig::DurableFileConfig(const wxString& userFile, const wxString& machineFile, wxArrayString* problems)
    : LoadGuard(userFile, problems),
      wxFileConfig(kAppName, wxEmptyString, m_userFileReadable ? userFile : wxString(), machineFile,
                   (m_userFileReadable ? wxCONFIG_USE_LOCAL_FILE : 0) |
                       (machineFile.empty() ? 0 : wxCONFIG_USE_GLOBAL_FILE)),
      m_userFile(userFile), m_readOnly(!m_userFileReadable)
{
    finishLoading();
    // Phrases and addresses are stored as typed: "$HOME" in a phrase is not a variable.
    SetExpandEnvVars(false);
}

DurableFileConfig::~DurableFileConfig()
{
    // Saving here means the base class finds nothing left to write with its own, non-atomic flush.
    Flush();
}

// Each override that changes the store sets m_dirty first, whatever the base call returns. A
// refused change costs at most one needless save, while a change without the mark would be skipped
// by Flush().
bool DurableFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    m_dirty = true;
    return wxFileConfig::RenameEntry(oldName, newName);
}

bool DurableFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    m_dirty = true;
    return wxFileConfig::RenameGroup(oldName, newName);
}

bool DurableFileConfig::DeleteEntry(const wxString& key, bool deleteGroupIfEmpty)
{
    m_dirty = true;
    return wxFileConfig::DeleteEntry(key, deleteGroupIfEmpty);
}

bool DurableFileConfig::DeleteGroup(const wxString& key)
{
    m_dirty = true;
    return wxFileConfig::DeleteGroup(key);
}

bool DurableFileConfig::DeleteAll()
{
    m_dirty = true;
    return wxFileConfig::DeleteAll();
}

// The public Write() overloads are not virtual; they reach the store through the DoWrite
// functions, so the mark is set here.
bool DurableFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
    m_dirty = true;
    return wxFileConfig::DoWriteString(key, value);
}

bool DurableFileConfig::DoWriteLong(const wxString& key, long value)
{
    m_dirty = true;
    return wxFileConfig::DoWriteLong(key, value);
}

// Serialises the whole store to memory, then replaces the file in one step. Returns true without
// touching the disk when nothing changed, and false when the store is read-only.
bool DurableFileConfig::Flush(bool /*currentOnly*/)
{
    if (m_readOnly)
        return false;
    if (!m_dirty)
        return true;
#ifdef __WXMSW__
    return wxFileConfig::Flush();
#else
    wxMemoryOutputStream out;
    if (!Save(out)) // also marks the store as saved
        return false;
    const size_t size = out.GetSize();
    std::string data(size, '\0');
    if (size > 0)
        out.CopyTo(&data[0], size);
    wxString error;
    if (!writeFileDurably(m_userFile, data, &error)) {
        // A run of failed saves is logged once; the next success clears the flag, so a later
        // failure is reported again.
        if (!m_reportedFailure)
            wxLogWarning("Could not save the settings to %s: %s", m_userFile, error);
        m_reportedFailure = true;
        return false;
    }
    m_reportedFailure = false;
    // Cleared only after the file is written. Save() has already reset the library's own mark, so
    // after a failure this flag is what makes the next Flush() try again.
    m_dirty = false;
    return true;
#endif
}

wxString userSettingsFile()
{
    wxString base;
    // A relative XDG_CONFIG_HOME is ignored like an unset one: "/cfg" gives "/cfg/Belfrost.conf",
    // "cfg" gives the file under ~/.config.
    if (!wxGetEnv("XDG_CONFIG_HOME", &base) || !wxFileName(base).IsAbsolute())
        base = wxFileName::GetHomeDir() + "/.config";
    return base + "/" + kAppName + ".conf";
}

// The store is allocated here and not kept, so the caller takes ownership. Deleting a file store
// also saves its pending changes.
wxConfigBase* openSettingsStore(wxArrayString* problems)
{
#ifdef __WXMSW__
    (void)problems;
    // The global flag lets a value missing from the user's key be read from the machine-wide one.
    auto* store = new wxRegConfig(kAppName, wxEmptyString, wxEmptyString, wxEmptyString, wxCONFIG_USE_GLOBAL_FILE);
    store->SetExpandEnvVars(false);
    return store;
#else
    // Values in the user's file override those of the machine-wide file, and saves go to the
    // user's file only.
    return new DurableFileConfig(userSettingsFile(), "/etc/Belfrost.conf", problems);
#endif
}
