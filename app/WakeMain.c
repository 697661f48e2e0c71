/* SPDX-License-Identifier: GPL-3.0-or-later */
/* belfrost-wake: holds a wake-up timer for the window program, which may not set one itself.
 *
 * Reads one moment on stdin (seconds since 1970-01-01 UTC, in decimal, then a line end), sets the
 * kernel's alarm clock (CLOCK_REALTIME_ALARM) to wake the computer then, writes "set <moment>"
 * on stdout and waits. It ends when the timer has fired, when stdin closes (the window program
 * asks it to stop, or has gone) or when its parent dies. It takes no other input, reads no file,
 * no environment variable and no argument, and does nothing else.
 *
 * It is installed with the file capability cap_wake_alarm and nothing more, so it runs in the C
 * library's secure mode; it links nothing but the C library.
 *
 * Exit status: 0 the timer fired, or it was asked to stop; 2 a malformed moment, or one that is
 * not in the future; 3 no permission to set a wake-up timer (the capability is missing); 4 this
 * system has no alarm clock; 1 any other failure. A message says why on stderr. */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { kFired = 0, kFailed = 1, kBadMoment = 2, kNoPermission = 3, kNoAlarmClock = 4 };

static int fail(int status, const char* what, const char* why)
{
    fprintf(stderr, "belfrost-wake: %s%s%s\n", what, why ? ": " : "", why ? why : "");
    return status;
}

/* Reads the moment's line. Returns 1 with *moment set, 0 at end of input before any byte, or
 * -1 for anything that is not a line of 1 to 19 digits. */
static int readMoment(long long* moment)
{
    char line[32];
    size_t used = 0;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, line + used, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return used == 0 && n == 0 ? 0 : -1;
        if (line[used] == '\n')
            break;
        if (++used == sizeof line)
            return -1;
    }
    if (used == 0 || used > 19)
        return -1;
    long long value = 0;
    for (size_t i = 0; i < used; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return -1;
        value = value * 10 + (line[i] - '0');
    }
    *moment = value;
    return 1;
}

int main(void)
{
    /* The kernel clears an inherited parent-death signal when a file with capabilities starts: set
     * it here, then make sure the parent did not go before it was set. */
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return fail(kFailed, "could not follow the parent's end", strerror(errno));
    if (getppid() != parent || parent == 1)
        return kFired;
    signal(SIGPIPE, SIG_IGN);
    /* Nothing the window program had open belongs here. */
    close_range(3, ~0U, 0);

    long long moment = 0;
    const int got = readMoment(&moment);
    if (got == 0)
        return kFired;
    if (got < 0)
        return fail(kBadMoment, "the moment is not a line of seconds since 1970", NULL);
    if (moment <= (long long)time(NULL))
        return fail(kBadMoment, "the moment is not in the future", NULL);

    const int timer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        if (errno == EPERM)
            return fail(kNoPermission, "no permission to set a wake-up timer (cap_wake_alarm)", strerror(errno));
        if (errno == EINVAL || errno == EOPNOTSUPP || errno == ENODEV)
            return fail(kNoAlarmClock, "this system has no alarm clock", strerror(errno));
        return fail(kFailed, "could not create the timer", strerror(errno));
    }
    struct itimerspec when;
    memset(&when, 0, sizeof when);
    when.it_value.tv_sec = (time_t)moment;
    if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, NULL) != 0)
        return fail(errno == EPERM ? kNoPermission : kFailed, "could not set the timer", strerror(errno));
    printf("set %lld\n", moment);
    fflush(stdout);

    struct pollfd watch[2] = {{STDIN_FILENO, POLLIN, 0}, {timer, POLLIN, 0}};
    for (;;) {
        if (poll(watch, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return fail(kFailed, "could not wait", strerror(errno));
        }
        if (watch[1].revents & POLLIN)
            return kFired;
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char extra;
            const ssize_t n = read(STDIN_FILENO, &extra, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return kFired; /* asked to stop */
            return fail(kBadMoment, "unexpected input after the moment", NULL);
        }
    }
}
