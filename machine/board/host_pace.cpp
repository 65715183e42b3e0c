// What the host gives a thread that must wake on time: the least timer slack (the kernel
// otherwise lets a sleep run up to 50 microseconds long to group wake-ups), and the lowest
// real-time priority where the user is allowed one. Where it is not (an ordinary user
// without a real-time limit), the thread stays as it was, and the pace relies on the early
// aim and the short poll of the processor's wait.
#include "board/board_state.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

bool host_pace_thread() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Priority 1 is above every ordinary thread and below every one the system relies on;
    // programs started from here (the loader) begin as ordinary ones again.
    sched_param p{};
    p.sched_priority = 1;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO | SCHED_RESET_ON_FORK, &p) == 0;
}
