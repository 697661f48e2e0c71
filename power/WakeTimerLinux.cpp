// SPDX-License-Identifier: GPL-3.0-or-later
// The wake-up timer on Linux: a CLOCK_REALTIME_ALARM timerfd, in this process when it has the
// capability CAP_WAKE_ALARM, in the helper program belfrost-wake otherwise.
#include "power/WakeTimer.h"

#include <wx/translation.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <glob.h>
#include <signal.h>
#include <spawn.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit statuses of belfrost-wake.
constexpr int kHelperBadMoment = 2;
constexpr int kHelperNoPermission = 3;
constexpr int kHelperNoAlarmClock = 4;

// What the log pane says when the helper cannot be started, `error` being errno's value.
std::string helperNotStarted(int error)
{
    // TRANSLATORS: %s is the system's reason.
    return wxString::Format(_("Could not start the wake-up helper: %s."), std::strerror(error)).utf8_string();
}

bool noAlarmClock(int error)
{
    return error == EINVAL || error == EOPNOTSUPP || error == ENODEV;
}

bool anyWakeClock(const std::string& rtcDirectory)
{
    glob_t found{};
    const bool any = glob((rtcDirectory + "/rtc*/wakealarm").c_str(), GLOB_NOSORT, nullptr, &found) == 0 &&
                     found.gl_pathc > 0;
    globfree(&found);
    return any;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

void closeFd(int* fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

} // namespace

struct WakeTimer::Platform {
    int timerFd = -1;
    bool inProcessRefused = false; // this process may not hold the timer: the helper does
    pid_t helper = 0;
    int toHelper = -1;   // closing it asks the helper to stop
    int fromHelper = -1; // its stdout and stderr
    std::string output;  // what it wrote that is not yet a whole line
    std::string lastMessage; // its last line that was not the confirmation

    void stopHelper()
    {
        if (helper == 0)
            return;
        closeFd(&toHelper);
        kill(helper, SIGKILL);
        int status = 0;
        while (waitpid(helper, &status, 0) < 0 && errno == EINTR) {
        }
        helper = 0;
        closeFd(&fromHelper);
        output.clear();
    }
};

WakeTimer::WakeTimer(Options options)
    : m_options(std::move(options)), m_platform(std::make_unique<Platform>())
{
    m_helperShownPath = realPath(m_options.helperPath);
    m_canWake = anyWakeClock(m_options.rtcDirectory);
}

WakeTimer::~WakeTimer()
{
    release();
}

void WakeTimer::set(std::time_t moment)
{
    if (m_moment && *m_moment == moment)
        return;
    m_moment = moment;
    Platform& p = *m_platform;
    itimerspec when{};
    when.it_value.tv_sec = moment;

    if (m_options.inProcess && !p.inProcessRefused) {
        if (p.timerFd < 0) {
            p.timerFd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
            if (p.timerFd < 0 && noAlarmClock(errno)) {
                m_problem = Problem::NoAlarmClock;
                tellNotice();
                return;
            }
            p.inProcessRefused = p.timerFd < 0; // EPERM: no capability here, the helper may have it
        }
        if (p.timerFd >= 0 && timerfd_settime(p.timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
            m_problem = Problem::None;
            tellNotice();
            return;
        }
        if (p.timerFd >= 0) {
            closeFd(&p.timerFd);
            p.inProcessRefused = true;
        }
    }

    p.stopHelper();
    const std::string& path = m_options.helperPath;
    if (path.empty() || access(path.c_str(), X_OK) != 0) {
        m_problem = Problem::HelperMissing;
        tellNotice();
        return;
    }
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return tell(helperNotStarted(errno));
    if (pipe2(out, O_CLOEXEC) != 0) {
        const int error = errno;
        close(in[0]);
        close(in[1]);
        return tell(helperNotStarted(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    char* const envp[] = {nullptr}; // it reads no environment
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        return tell(helperNotStarted(spawned));
    }
    p.helper = pid;
    p.toHelper = in[1];
    p.fromHelper = out[0];
    fcntl(p.fromHelper, F_SETFL, fcntl(p.fromHelper, F_GETFL) | O_NONBLOCK);
    const std::string line = std::to_string(static_cast<long long>(moment)) + "\n";
    // A few bytes into an empty pipe: written whole. A helper gone already is seen by poll().
    const ssize_t written = write(p.toHelper, line.data(), line.size());
    (void)written;
}

void WakeTimer::release()
{
    m_moment.reset();
    closeFd(&m_platform->timerFd);
    m_platform->stopHelper();
}

std::vector<std::string> WakeTimer::poll()
{
    Platform& p = *m_platform;
    const auto readHelper = [&] {
        char buffer[512];
        ssize_t n;
        while (p.fromHelper >= 0 && (n = read(p.fromHelper, buffer, sizeof buffer)) > 0)
            p.output.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = p.output.find('\n')) != std::string::npos) {
            const std::string line = p.output.substr(0, end);
            p.output.erase(0, end + 1);
            if (line.rfind("set ", 0) == 0) {
                m_problem = Problem::None;
                tellNotice();
            } else {
                p.lastMessage = line;
            }
        }
    };
    readHelper();
    int status = 0;
    if (p.helper != 0 && waitpid(p.helper, &status, WNOHANG) == p.helper) {
        p.helper = 0;
        readHelper();
        closeFd(&p.toHelper);
        closeFd(&p.fromHelper);
        p.output.clear();
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (code == 0) {
            // The timer fired, or the helper was told to stop.
        } else if (code == kHelperNoPermission) {
            m_problem = Problem::NoPermission;
            tellNotice();
        } else if (code == kHelperNoAlarmClock) {
            m_problem = Problem::NoAlarmClock;
            tellNotice();
        } else {
            wxString why;
            if (WIFSIGNALED(status))
                // TRANSLATORS: why the wake-up helper stopped; %d is the number of the signal that ended it.
                why = wxString::Format(_("it was ended by signal %d"), WTERMSIG(status));
            else if (code == kHelperBadMoment)
                // TRANSLATORS: why the wake-up helper stopped: it was given a time it cannot set.
                why = _("it refused the moment");
            else
                // TRANSLATORS: why the wake-up helper stopped; %d is its exit status.
                why = wxString::Format(_("it failed with status %d"), code);
            const wxString sentence =
                p.lastMessage.empty()
                    // TRANSLATORS: %s is why it stopped, e.g. "it failed with status 1".
                    ? wxString::Format(_("The wake-up helper stopped: %s; it is started again at the next change of "
                                         "the alarm."),
                                       why)
                    // TRANSLATORS: %1$s is why it stopped, e.g. "it failed with status 1"; %2$s the last line
                    // the helper wrote.
                    : wxString::Format(_("The wake-up helper stopped: %1$s (%2$s); it is started again at the next "
                                         "change of the alarm."),
                                       why, wxString::FromUTF8(p.lastMessage));
            tell(sentence.utf8_string());
        }
        p.lastMessage.clear();
    }
    return std::exchange(m_pending, {});
}

WakeTimer::Holder WakeTimer::holder() const
{
    if (m_moment && m_platform->timerFd >= 0)
        return Holder::ThisProcess;
    return m_platform->helper != 0 ? Holder::Helper : Holder::None;
}

long WakeTimer::helperPid() const
{
    return static_cast<long>(m_platform->helper);
}
