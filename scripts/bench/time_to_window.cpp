// Start-up timer seen from outside: starts a program and waits for the X server to map its top-level
// window with the given title, then ends the program (SIGTERM) and waits for it.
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
#include <string>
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

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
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
    kill(child, SIGTERM);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    XCloseDisplay(display);
    if (!found) {
        std::fprintf(stderr, "no window titled \"%s\" within %.1f s\n", title.c_str(), timeout);
        return 1;
    }
    std::printf("window_seconds %.4f\n", seconds);
    return 0;
}
