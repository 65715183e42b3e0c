// What the host gives a thread that must wake on time: the least timer slack (the kernel
// otherwise lets a sleep run up to 50 microseconds long to group wake-ups), and the lowest
// real-time priority where the user is allowed one. Where it is not (an ordinary user
// without a real-time limit), the thread stays as it was, and the pace relies on the early
// aim and the short poll of the processor's wait.
#include "clock/clock.h"

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <ctime>

int64_t host_clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t host_coarse_clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void host_sleep_until_ns(int64_t when) {
    timespec ts{time_t(when / 1000000000), long(when % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

bool host_pace_thread() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Priority 1 is above every ordinary thread and below every one the system relies on;
    // programs started from here (the loader) begin as ordinary ones again.
    sched_param p{};
    p.sched_priority = 1;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}

namespace {
std::atomic<int64_t> resumed_ns{0}, stopped_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free); // set in a signal handler
} // namespace

int64_t host_resumed_ns() { return resumed_ns.load(); }
int64_t host_stopped_ns() { return stopped_ns.load(); }
void host_note_resume(int64_t resumed, int64_t stopped) {
    stopped_ns = stopped;
    resumed_ns = resumed;
}
