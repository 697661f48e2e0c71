// Shared test fixtures: a temporary home with its own settings and state directories.
#pragma once

#include <string>

// Creates a fresh temporary directory, points XDG_CONFIG_HOME and XDG_STATE_HOME into it and
// makes it the working directory; undoes all of that when destroyed.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& dir() const { return m_dir; }
    std::string configFile() const { return m_dir + "/config/Belfrost.conf"; }
    std::string logFile() const { return m_dir + "/state/Belfrost/belfrost.log"; }
    // Writes text to a file under dir() (creating parent directories).
    void writeFile(const std::string& relative, const std::string& text) const;
    std::string readFile(const std::string& relative) const;

private:
    std::string m_dir;
    std::string m_oldCwd;
    std::string m_oldConfig, m_oldState;
    bool m_hadConfig = false, m_hadState = false;
};

std::string readWholeFile(const std::string& path);
