// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the clock from several threads at once and reports the largest step between two readings
// of one thread. The end-to-end scenarios run the program under a faked clock that a file can move;
// a faked clock that jumps on its own while threads read it (by hours, and back) would postpone the
// main loop's timers and make a scenario miss an alarm that the program did not miss.
//
//   clock_probe [READS-PER-THREAD]    exit 0 when no step exceeded a minute, 1 otherwise
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { kThreads = 4, kLimitSeconds = 60 };

struct probe {
    long reads;
    long long largest_step; // seconds
    long jumps;             // steps beyond the limit
};

static long long seconds_of(clockid_t id)
{
    struct timespec t;
    clock_gettime(id, &t);
    return (long long)t.tv_sec;
}

static void note(struct probe* p, long long step)
{
    if (step < 0)
        step = -step;
    if (step > p->largest_step)
        p->largest_step = step;
    if (step > kLimitSeconds)
        ++p->jumps;
}

static void* run(void* arg)
{
    struct probe* p = arg;
    long long wall = seconds_of(CLOCK_REALTIME), mono = seconds_of(CLOCK_MONOTONIC);
    for (long i = 0; i < p->reads; ++i) {
        const long long w = seconds_of(CLOCK_REALTIME), m = seconds_of(CLOCK_MONOTONIC);
        note(p, w - wall);
        note(p, m - mono);
        wall = w;
        mono = m;
    }
    return NULL;
}

int main(int argc, char** argv)
{
    const long reads = argc > 1 ? atol(argv[1]) : 50000;
    struct probe probes[kThreads] = {{0}};
    pthread_t threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        probes[i].reads = reads;
        if (pthread_create(&threads[i], NULL, run, &probes[i]) != 0) {
            perror("pthread_create");
            return 2;
        }
    }
    long long largest = 0;
    long jumps = 0;
    for (int i = 0; i < kThreads; ++i) {
        pthread_join(threads[i], NULL);
        if (probes[i].largest_step > largest)
            largest = probes[i].largest_step;
        jumps += probes[i].jumps;
    }
    printf("%d threads x %ld readings: %ld jump(s) over %d s, largest step %lld s\n", kThreads, reads, jumps,
           kLimitSeconds, largest);
    return jumps == 0 ? 0 : 1;
}
