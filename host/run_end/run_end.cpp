// One table of steps, run by way: a step marks itself done before it runs, so that a way
// taken while another is under way (a loss during the interrupt's end, the exit that follows
// a loss) never runs it twice.
#include "run_end/run_end.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <unistd.h>

namespace {
constexpr size_t most_steps = 32;
const end_step* table = nullptr;
size_t table_count = 0;
std::atomic<bool> done[most_steps];
static_assert(std::atomic<bool>::is_always_lock_free); // taken in a signal handler
volatile sig_atomic_t losing = 0;
volatile sig_atomic_t noted_signal = 0;
const char* lost_what = "";
} // namespace

void run_end_set_steps(const end_step* steps, size_t count) {
    table = steps;
    table_count = count < most_steps ? count : most_steps;
    for (auto& d : done) d.store(false);
}

void run_end_run(uint8_t way) {
    for (size_t i = 0; i < table_count; ++i) {
        if (!(table[i].ways & way)) continue;
        if (done[i].exchange(true)) continue;
        table[i].run();
    }
}

void run_end_note_signal(int signal) { noted_signal = signal; }

void run_end_exit(int status) {
    int signal = noted_signal;
    if (signal > 0 && signal < NSIG) {
        struct sigaction plain = {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        sigaction(signal, &plain, nullptr);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(signal);
        status = 128 + signal; // should it not end the process after all
    }
    _exit(status);
}

void run_end_interrupted() {
    run_end_run(end_interrupt);
    run_end_exit(130);
}

// A loss found while a SIGHUP waits for its poll point (the terminal hung up, seen by its key
// source first) still ends by that SIGHUP.
void run_end_monitor_lost(const char* what) {
    if (losing) run_end_exit(1); // lost again while ending
    losing = 1;
    lost_what = what;
    run_end_run(end_lost);
    run_end_exit(1);
}

void run_end_in_handler(int status, const char* lost) {
    if (lost != nullptr) lost_what = lost;
    run_end_run(end_in_handler);
    run_end_exit(status);
}

const char* run_end_lost_what() { return lost_what; }
