// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/check/CheckTestSupport.h"

#include "conditions/ConditionList.h"
#include "settings/Settings.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <unistd.h>
#include <fstream>
#include <thread>

// Stores test conditions in a config and tells from Linux's /proc whether processes have ended.
// The two process helpers read the same stat entries: one polls a single pid, the other scans once
// for zombies whose parent is this process.
void storeCondition(wxConfigBase& config, int index, bool enabled, int hr, int min, const wxString& text,
                    const std::string& url, MatchMode match)
{
    CancellationCondition c(false, hr, min, text, wxString::FromUTF8(url), match);
    c.enabled = enabled;
    c.WriteConfig(&config, index);
    // The count only grows: index 2 raises a count of 2 to 3 but leaves 5 alone.
    if (conditionCount(config) <= index)
        settings::write(config, settings::kConditionCount, index + 1);
}

bool processEnds(pid_t pid)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pidField, name, state;
        // A stat file that can't be read counts as ended; a zombie keeps its entry until its
        // parent reaps it.
        if (!(stat >> pidField >> name >> state) || state == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int unreapedChildren()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Skips entries without a process's stat line, including processes that vanish during the
        // scan.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        // For "42 (a b) Z 7" the rest is " Z 7": state Z, parent 7.
        if (rest >> state >> parent && state == "Z" && parent == getpid())
            ++count;
    }
    return count;
}
