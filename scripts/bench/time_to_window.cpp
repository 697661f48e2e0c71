// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up timer seen from outside: starts a program and waits for the X server to map its top-level
// window with the given title, then ends the program and everything it started (SIGTERM to its process
// group, then SIGKILL to whatever of it is left after two seconds) and waits for all of it: the timer is a
// child subreaper, so helpers that leave the group or detach themselves (a session bus, daemons it
// activates) are still its descendants and are waited for too.
// Usage: time_to_window TITLE TIMEOUT-SECONDS PROGRAM [ARGS...]
// Prints "window_seconds S" (from just before exec to the MapNotify) and exits 0, or exits 1 when no
// such window was mapped in time. Run it on a display without a window manager: top-level windows
// are then children of the root window, whose map events it watches.
#include <X11/Xlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool hasTitle(Display* display, Window window, const std::string& title)
{
    char* name = nullptr;
    bool same = false;
    if (XFetchName(display, window, &name) && name) {
        same = title == name;
        XFree(name);
    }
    return same;
}

// Waits up to `seconds` for an event; false on timeout.
bool waitForEvent(Display* display, double seconds)
{
    if (XPending(display))
        return true;
    const int fd = ConnectionNumber(display);
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{};
    tv.tv_sec = static_cast<long>(seconds);
    tv.tv_usec = static_cast<long>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    const int ready = select(fd + 1, &set, nullptr, nullptr, &tv);
    return ready > 0 && XPending(display);
}

// The pids of this process's children (orphans of the program's tree included, as a subreaper's).
std::vector<pid_t> children()
{
    std::vector<pid_t> out;
    const std::string self = std::to_string(getpid());
    std::ifstream in("/proc/self/task/" + self + "/children");
    pid_t pid;
    while (in >> pid)
        out.push_back(pid);
    return out;
}

// Reaps every descendant; those still running after `grace` seconds (and whatever they start meanwhile)
// get SIGKILL.
void endDescendants(pid_t group, double grace)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(grace);
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done > 0)
            continue;
        if (done < 0 && errno == ECHILD)
            return;
        if (!killed && Clock::now() >= deadline) {
            kill(-group, SIGKILL);
            killed = true;
        }
        if (killed) {
            for (pid_t pid : children())
                kill(pid, SIGKILL);
        }
        usleep(10000);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE TIMEOUT-SECONDS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const double timeout = std::atof(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        // A process group of its own, so that helpers it starts (a session bus, say) end with it.
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        std::perror("exec");
        _exit(127);
    }

    bool found = false;
    double seconds = 0;
    for (;;) {
        const double left = timeout - std::chrono::duration<double>(Clock::now() - start).count();
        if (left <= 0 || !waitForEvent(display, left))
            break;
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && hasTitle(display, event.xmap.window, title)) {
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            found = true;
            break;
        }
    }
    setpgid(child, child);  // in case the child has not got there yet
    kill(-child, SIGTERM);
    endDescendants(child, 2.0);
    XCloseDisplay(display);
    if (!found) {
        std::fprintf(stderr, "no window titled \"%s\" within %.1f s\n", title.c_str(), timeout);
        return 1;
    }
    std::printf("window_seconds %.4f\n", seconds);
    return 0;
}
