// The settings store per platform, and the crash-safe file store used where there is no registry.
#include "settings/SettingsStore.h"

#include "files/Xdg.h"
#include "text/Utf8.h"

#include <wx/datetime.h>
#include <wx/file.h>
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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

const char* const kAppName = "Belfrost";
const char* const kByteOrderMark = "\xEF\xBB\xBF";

// Collects what the library logs and asserts while a file is parsed, instead of letting it pop up.
class CaptureLog : public wxLog {
public:
    CaptureLog() : m_previousLog(wxLog::SetActiveTarget(this))
    {
        m_outer = s_active;
        s_active = this;
        m_previousAssert = wxSetAssertHandler(&CaptureLog::onAssert);
    }
    ~CaptureLog() override
    {
        wxSetAssertHandler(m_previousAssert);
        s_active = m_outer;
        wxLog::SetActiveTarget(m_previousLog);
    }

    wxArrayString lines;  // warnings and errors, one line each
    bool refused = false; // an error or an assertion: something was not read

protected:
    // The message alone, without the time stamp and level that formatting would add.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        if (level <= wxLOG_Warning)
            lines.push_back(msg);
        if (level <= wxLOG_Error)
            refused = true;
    }

private:
    static void onAssert(const wxString&, int, const wxString&, const wxString& cond, const wxString& msg)
    {
        s_active->lines.push_back("the settings library refused a line (" + cond + (msg.empty() ? "" : " " + msg) +
                                  ")");
        s_active->refused = true;
    }

    static CaptureLog* s_active;
    CaptureLog* m_outer = nullptr;
    wxLog* m_previousLog;
    wxAssertHandler_t m_previousAssert;
};
CaptureLog* CaptureLog::s_active = nullptr;

} // namespace

size_t SettingsTextConv::ToWChar(wchar_t* dst, size_t dstLen, const char* src, size_t srcLen) const
{
    if (srcLen == wxNO_LEN)
        srcLen = std::strlen(src) + 1; // the terminator is converted too, as the base class does
    size_t at = 0;
    if (srcLen >= 3 && std::memcmp(src, kByteOrderMark, 3) == 0)
        at = 3;
    std::wstring out;
    while (at < srcLen) {
        const char* nl = static_cast<const char*>(std::memchr(src + at, '\n', srcLen - at));
        const size_t end = nl ? static_cast<size_t>(nl - src) + 1 : srcLen;
        const size_t n = end - at;
        const size_t wide = wxConvUTF8.ToWChar(nullptr, 0, src + at, n);
        if (wide != wxCONV_FAILED) {
            const size_t old = out.size();
            out.resize(old + wide);
            wxConvUTF8.ToWChar(&out[old], wide, src + at, n);
        } else {
            for (size_t i = at; i < end; ++i)
                out += static_cast<wchar_t>(static_cast<unsigned char>(src[i]));
        }
        at = end;
    }
    if (dst) {
        if (dstLen < out.size())
            return wxCONV_FAILED;
        std::copy(out.begin(), out.end(), dst);
    }
    return out.size();
}

size_t SettingsTextConv::FromWChar(char* dst, size_t dstLen, const wchar_t* src, size_t srcLen) const
{
    return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
}

namespace {

// Whether the settings library reads the line (the text after decoding, without its line end)
// without an error or an assertion. The common shapes are recognised here; anything unusual is
// handed to the library itself, alone, so that it decides.
bool libraryReadsLine(const wxString& line)
{
    wxString t = line;
    t.Trim(false).Trim(true);
    if (t.empty() || t[0] == ';' || t[0] == '#')
        return true;
    if (t.Find('\\') == wxNOT_FOUND && t[0] != '[' && t[0] != '=') {
        const int eq = t.Find('=');
        if (eq != wxNOT_FOUND && !t.Left(eq).Trim(true).empty())
            return true;
    }
    const wxScopedCharBuffer utf8 = line.utf8_str();
    wxMemoryInputStream in(utf8.data(), utf8.length());
    CaptureLog capture;
    wxFileConfig probe(in, wxConvUTF8);
    return !capture.refused;
}

bool isControlChar(wxUniChar c)
{
    const auto v = c.GetValue();
    return (v < 0x20 && v != '\t') || v == 0x7f;
}

bool readWholeFile(const wxString& path, std::string* out, wxString* error)
{
    wxFile file;
    {
        wxLogNull quiet; // reported by the caller, with what follows from it
        if (!file.Open(path) || !file.IsOpened()) {
            *error = wxSysErrorMsgStr();
            return false;
        }
    }
    const wxFileOffset length = file.Length();
    if (length < 0) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    out->resize(static_cast<size_t>(length));
    wxLogNull quiet;
    const ssize_t n = length > 0 ? file.Read(&(*out)[0], out->size()) : 0;
    if (n == wxInvalidOffset || static_cast<size_t>(n) != out->size()) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    return true;
}

// The file a save replaces: the settings file itself, or the file its symbolic link points to.
wxString saveTarget(const wxString& path)
{
    wxFileName name(path);
    for (int hops = 0; hops < 40 && name.Exists(wxFILE_EXISTS_SYMLINK); ++hops) {
        const wxFileName target = name.ResolveLink();
        if (!target.IsOk() || target.GetFullPath() == name.GetFullPath())
            break;
        name = target;
    }
    return name.GetFullPath();
}

#ifndef __WXMSW__
bool writeFileDurably(const wxString& path, const std::string& data, wxString* error)
{
    // Written beside the file that is replaced, so that the rename stays on one file system and
    // a settings file that is a symbolic link stays one.
    const wxString target = saveTarget(path);
    const wxString tmp = target + wxString::Format(".tmp-%lu", wxGetProcessId());
    const std::string tmpName(tmp.fn_str());
    int fd = ::open(tmpName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        return false;
    }
    const char* p = data.data();
    size_t left = data.size();
    while (left > 0) {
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
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        ::unlink(tmpName.c_str());
        return false;
    }
    if (::rename(tmpName.c_str(), std::string(target.fn_str()).c_str()) != 0) {
        *error = wxString::FromUTF8(std::strerror(errno));
        ::unlink(tmpName.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string dir(wxFileName(target).GetPath().fn_str());
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}
#else
bool writeFileDurably(const wxString& path, const std::string& data, wxString* error)
{
    wxFile file;
    if (!file.Create(path, true, wxS_IRUSR | wxS_IWUSR) || !file.Write(data.data(), data.size()) || !file.Flush()) {
        *error = wxSysErrorMsgStr();
        return false;
    }
    return true;
}
#endif

// How many of the lines set aside a log line quotes.
constexpr size_t kQuotedLines = 3;

// "3, 7 and 9" (at most `shown` numbers, then "and N more").
wxString lineNumbers(const std::vector<size_t>& numbers, size_t shown = 10)
{
    wxString out;
    for (size_t i = 0; i < numbers.size() && i < shown; ++i) {
        if (i > 0)
            out += i + 1 == numbers.size() ? " and " : ", ";
        out += wxString::Format("%zu", numbers[i]);
    }
    if (numbers.size() > shown)
        out += wxString::Format(" and %zu more", numbers.size() - shown);
    return out;
}

wxString damagedCopyName(const wxString& path)
{
    const wxString stamp = wxDateTime::Now().Format(".damaged-%Y%m%d-%H%M%S");
    wxString copy = path + stamp;
    for (int n = 2; wxFileName::Exists(copy, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW); ++n)
        copy = path + stamp + wxString::Format("-%d", n);
    return copy;
}

// Before the store parses the user's file. Lines the settings library cannot read (it would
// assert on them or report an error, or they are not text) are set aside: the whole file is
// copied beside it and the live file keeps every other line, byte for byte. Lines that are not
// UTF-8 are read as ISO-8859-1 (SettingsTextConv) and reported. Returns false when the file exists
// but cannot be read.
bool checkUserFile(const wxString& path, wxArrayString* problems)
{
    if (!wxFileName::FileExists(path))
        return true;
    std::string content;
    wxString error;
    if (!readWholeFile(path, &content, &error)) {
        problems->push_back(wxString::Format("Settings file %s cannot be read (%s); starting with default settings, "
                                             "and changes will not be saved.",
                                             path, error));
        return false;
    }

    std::string kept;
    std::vector<size_t> setAside, latin1;
    wxString quoted; // the first few lines set aside, as they read
    size_t at = 0;
    for (size_t number = 1; at < content.size(); ++number) {
        const size_t nl = content.find('\n', at);
        const size_t end = nl == std::string::npos ? content.size() : nl + 1;
        const std::string raw = content.substr(at, end - at);
        size_t textStart = number == 1 && raw.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
        size_t textEnd = raw.size();
        while (textEnd > textStart && (raw[textEnd - 1] == '\n' || raw[textEnd - 1] == '\r'))
            --textEnd;
        const char* text = raw.data() + textStart;
        const size_t textLength = textEnd - textStart;
        const bool isUtf8 = utf8::isValid(std::string_view(text, textLength));
        const wxString line = isUtf8 ? wxString::FromUTF8(text, textLength) : wxString::From8BitData(text, textLength);
        const bool readable = std::none_of(line.begin(), line.end(), isControlChar) && libraryReadsLine(line);
        if (readable) {
            kept += raw;
            if (!isUtf8)
                latin1.push_back(number);
        } else {
            setAside.push_back(number);
            if (setAside.size() <= kQuotedLines) {
                wxString shown = line.Left(40);
                std::replace_if(shown.begin(), shown.end(), isControlChar, wxUniChar('?'));
                quoted += wxString::Format("%sline %zu \"%s\"", quoted.empty() ? "" : ", ", number, shown);
            }
        }
        at = end;
    }

    if (!setAside.empty()) {
        if (setAside.size() > kQuotedLines)
            quoted +=
                wxString::Format(" and %zu more (line %s)", setAside.size() - kQuotedLines,
                                 lineNumbers(std::vector<size_t>(setAside.begin() + kQuotedLines, setAside.end())));
        const wxString what = wxString::Format("%zu line%s that the settings library cannot read (%s)", setAside.size(),
                                               setAside.size() == 1 ? "" : "s", quoted);
        const wxString copy = damagedCopyName(path);
        bool copied;
        {
            wxLogNull quiet;
            copied = wxCopyFile(path, copy, false);
        }
        if (!copied) {
            problems->push_back(wxString::Format(
                "Settings file %s has %s; they could not be set aside because a copy could not be written as %s "
                "(%s). The file is left as it is and the other values are used.",
                path, what, copy, wxSysErrorMsgStr()));
            return true;
        }
        if (!writeFileDurably(path, kept, &error)) {
            problems->push_back(wxString::Format(
                "Settings file %s has %s; a copy of the file was kept as %s, but the file could not be rewritten "
                "without them (%s). The other values are used.",
                path, what, copy, error));
            return true;
        }
        problems->push_back(wxString::Format("Settings file %s had %s: they were set aside, and the whole file was "
                                             "kept as %s. Every other value is used.",
                                             path, what, copy));
    }
    if (!latin1.empty())
        problems->push_back(wxString::Format(
            "Settings file %s is not all UTF-8: line %s %s read as ISO-8859-1, and the file will be written as "
            "UTF-8 at the next save.",
            path, lineNumbers(latin1), latin1.size() == 1 ? "was" : "were"));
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

LoadGuard::LoadGuard(const wxString& userFile, wxArrayString* problems) : m_problems(problems)
{
    ensureDirectoryOf(userFile, problems);
    m_userFileReadable = checkUserFile(userFile, problems);
    m_capture = new CaptureLog;
}

void LoadGuard::finishLoading()
{
    auto* capture = static_cast<CaptureLog*>(m_capture);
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
}

DurableFileConfig::~DurableFileConfig()
{
    // Saving here means the base class finds nothing left to write with its own, non-atomic flush.
    Flush();
}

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
