// Shared test fixtures.
#include "TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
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

TempHome::TempHome()
{
    std::string pattern = (fs::temp_directory_path() / "belfrost-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    m_oldCwd = fs::current_path().string();
    saveEnv("XDG_CONFIG_HOME", &m_oldConfig, &m_hadConfig);
    saveEnv("XDG_STATE_HOME", &m_oldState, &m_hadState);
    setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (m_dir + "/state").c_str(), 1);
    fs::current_path(m_dir);
}

TempHome::~TempHome()
{
    std::error_code ec;
    fs::current_path(m_oldCwd, ec);
    restoreEnv("XDG_CONFIG_HOME", m_oldConfig, m_hadConfig);
    restoreEnv("XDG_STATE_HOME", m_oldState, m_hadState);
    fs::remove_all(m_dir, ec);
}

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

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
