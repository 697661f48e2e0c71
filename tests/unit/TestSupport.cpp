// SPDX-License-Identifier: GPL-3.0-or-later
// Shared test fixtures.
#include "TestSupport.h"

#include "conditions/CancellationCondition.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// Copies the value at once, because a later setenv may invalidate the pointer from getenv. *had
// tells an unset variable from one set to an empty string, which restoreEnv needs to put back the
// right one.
void saveEnv(const char* name, std::string* value, bool* had)
{
    const char* v = std::getenv(name);
    *had = v != nullptr;
    if (v)
        *value = v;
}
void restoreEnv(const char* name, const std::string& value, bool had)
{
    if (had)
        setenv(name, value.c_str(), 1);
    else
        unsetenv(name);
}
} // namespace

// Environment and working directory belong to the whole process, so two of these objects must be
// destroyed in reverse order of creation. The old values are saved before the first setenv
// replaces them.
TempHome::TempHome()
{
    std::string pattern = (fs::temp_directory_path() / "belfrost-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    m_oldCwd = fs::current_path().string();
    saveEnv("XDG_CONFIG_HOME", &m_oldConfig, &m_hadConfig);
    saveEnv("XDG_STATE_HOME", &m_oldState, &m_hadState);
    saveEnv("XDG_CACHE_HOME", &m_oldCache, &m_hadCache);
    setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (m_dir + "/cache").c_str(), 1);
    fs::current_path(m_dir);
}

TempHome::~TempHome()
{
    std::error_code ec;
    // Leaves the directory before deleting it, so the process does not stay in one that no longer
    // exists. The error_code overloads keep the destructor from throwing.
    fs::current_path(m_oldCwd, ec);
    restoreEnv("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
    restoreEnv("XDG_STATE_HOME", m_oldState, m_hadState);
    restoreEnv("XDG_CACHE_HOME", m_oldCache, m_hadCache);
    fs::remove_all(m_dir, ec);
}

// The path must be relative: joining an absolute one would discard m_dir. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read straight
// afterwards.
void TempHome::writeFile(const std::string& relative, const std::string& text) const
{
    const fs::path p = fs::path(m_dir) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string TempHome::readFile(const std::string& relative) const
{
    return readWholeFile((fs::path(m_dir) / relative).string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::unique_ptr<DurableFileConfig> openSettingsStore(const TempHome& home, wxArrayString* problems,
                                                     const std::string& machineFile)
{
    return std::make_unique<DurableFileConfig>(home.configFile(), machineFile, problems);
}

std::unique_ptr<DurableFileConfig> reopenWithFile(const TempHome& home, std::unique_ptr<DurableFileConfig> store,
                                                  const std::string& fileText, wxArrayString* problems)
{
    // Must come first: the store saves when it closes, and a later close would write over the new
    // file.
    store.reset();
    std::remove(home.configFile().c_str());
    if (!fileText.empty())
        home.writeFile("config/Belfrost.conf", fileText);
    return openSettingsStore(home, problems);
}

// Works on code points and splits those from 0x10000 up into two units. U+1F600 less 0x10000 is
// 0xF600; its upper bits give 0xD83D and its lower ten bits 0xDE00. The mark itself goes through
// the same lambda, so it comes out as FF FE or FE FF to match the byte order.
std::string utf16WithByteOrderMark(const std::string& utf8, bool littleEndian)
{
    std::string out;
    auto unit = [&](uint32_t u) {
        const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    };
    unit(0xFEFF);
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    for (wxUniChar c : text) {
        const uint32_t cp = c.GetValue();
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return out;
}

std::string conditionCountLine(int count)
{
    return "[conditions]\nnum=" + std::to_string(count) + "\n";
}

// The text goes in unescaped, so it has to be given as it would stand in the file. Index 0 gives
// the section [conditions/0] with hr=1.
std::string conditionGroupText(int index, const std::string& text, int enabled, int minute)
{
    return "[conditions/" + std::to_string(index) + "]\ntext=" + text + "\nhr=" + std::to_string(index + 1) +
           "\nmin=" + std::to_string(minute) + "\ncompleteCancellation=0\nurl=http://host/" +
           std::to_string(index) + "\nenabled=" + std::to_string(enabled) + "\n";
}

std::vector<long> storedGroupIndices(wxConfigBase& config)
{
    std::vector<long> indices;
    const wxString oldPath = config.GetPath();
    // GetFirstGroup and GetNextGroup list the groups of the current path, so the path is moved
    // here and put back afterwards for the caller.
    config.SetPath("/conditions");
    wxString name;
    long cookie = 0;
    for (bool more = config.GetFirstGroup(name, cookie); more; more = config.GetNextGroup(name, cookie)) {
        long i = 0;
        // Names that are not whole numbers are skipped.
        if (name.ToLong(&i))
            indices.push_back(i);
    }
    config.SetPath(oldPath);
    // The listing order need not be numeric; sorting as numbers puts 2 before 10.
    std::sort(indices.begin(), indices.end());
    return indices;
}

// Two conditions, the second disabled, read "num=2 0:Closed+ 1:Open-". A group without an enabled
// entry shows as "-", because the variable starts at 0 and a failed read leaves it so.
std::string dumpConditions(wxConfigBase& config)
{
    long num = 0;
    std::string out = config.Read("/conditions/num", &num) ? "num=" + std::to_string(num) : "num=?";
    for (long i : storedGroupIndices(config)) {
        wxString text;
        long enabled = 0;
        config.Read(conditionKey(static_cast<int>(i), "text"), &text);
        config.Read(conditionKey(static_cast<int>(i), "enabled"), &enabled);
        out += " " + std::to_string(i) + ":" + std::string(text.utf8_str()) + (enabled ? "+" : "-");
    }
    return out;
}
