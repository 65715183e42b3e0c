#include "start/interrupt_key.h"

#include "board/board.h"
#include "machine.h"
#include "clock/clock.h"
#include "monitor/terminal/terminal_monitor.h"
#include "run_end/run_end.h"
#include "terminal_modes/terminal.h"

#include <atomic>
#include <csignal>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// What the interrupt key has started.
enum : int {
    no_interrupt,
    interrupt_pending, // for the next poll point of the program's own thread
    ending_from_signal,
    ending_in_order, // machine_interrupt runs
};
volatile sig_atomic_t interrupt_state = no_interrupt;
// The pending end is the loss of the terminal monitor (its terminal hung up), not an interrupt.
volatile sig_atomic_t pending_loss = 0;
constexpr const char* hung_up_what = "the terminal that showed the screen hung up";
pid_t main_thread = 0;
// The last poll point: a stop began about then.
std::atomic<int64_t> last_poll_ns{0};
static_assert(std::atomic<int64_t>::is_always_lock_free); // set in a signal handler

constexpr int fatal_signals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
                                 SIGILL,  SIGPIPE, SIGXCPU, SIGXFSZ, SIGSYS};
struct sigaction previous[NSIG];

pid_t this_thread() { return pid_t(syscall(SYS_gettid)); }

// The board and the program's state belong to the program's own thread: a signal that
// another thread received is handed to it.
bool handed_to_main_thread(int signal) {
    if (main_thread == 0 || this_thread() == main_thread) return false;
    syscall(SYS_tgkill, getpid(), main_thread, signal);
    return true;
}

void arm_timer(long milliseconds) {
    struct itimerval t = {};
    t.it_value.tv_sec = milliseconds / 1000;
    t.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &t, nullptr);
}

// The end from signal context: only what is safe there. The window needs no call: the
// display server closes it when the process's connection ends.
[[noreturn]] void end_from_signal(int status = 130, const char* lost = nullptr) {
    interrupt_state = ending_from_signal;
    run_end_in_handler(status, lost);
}

// SIGINT (the interrupt key), SIGTERM and SIGHUP (kill, a logout): an end in order, at the
// next poll point of the program's own thread, so that the files are finished; from the
// handler should the program not reach one within half a second (so that a loaded machine
// still finishes its files; a second Ctrl C ends the run at once). SIGTERM and
// SIGHUP then end the process by themselves, a hangup of the terminal monitor's terminal as its
// loss.
void on_end_signal(int signal) {
    if (handed_to_main_thread(signal)) return;
    terminal_restore();
    if (interrupt_state == ending_in_order) {
        // The end under way goes on (a loss found first, the interrupt key), and ends by this
        // signal, as the sender expects.
        if (signal != SIGINT && !pending_loss) run_end_note_signal(signal);
        return;
    }
    if (interrupt_state == no_interrupt) {
        if (signal == SIGHUP && terminal_monitor_active()) pending_loss = 1;
        else if (signal != SIGINT) run_end_note_signal(signal);
        interrupt_state = interrupt_pending;
        arm_timer(500);
        return;
    }
    // A second Ctrl C before the first was taken: the operator will not wait. Another
    // signal (a SIGHUP after the SIGTERM, as service managers send) waits for the first.
    if (signal != SIGINT) return;
    if (pending_loss) end_from_signal(1, hung_up_what);
    end_from_signal();
}

void on_alarm(int signal) {
    switch (interrupt_state) {
    case no_interrupt: return;
    case ending_from_signal: // the board would not stop
    case ending_in_order: run_end_exit(pending_loss ? 1 : 130); // the noted signal, if any
    default:
        if (handed_to_main_thread(signal)) return;
        if (pending_loss) end_from_signal(1, hung_up_what);
        end_from_signal();
    }
}

void on_stop(int) {
    terminal_before_stop();
    terminal_monitor_before_stop();
    struct sigaction plain = {}, mine;
    plain.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &plain, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP); // stopped here until continued
    sigprocmask(SIG_BLOCK, &set, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    terminal_monitor_after_stop();
    terminal_after_stop();
}

// The process goes on after a stop (SIGSTOP, or Ctrl Z and fg): the stop began about when
// the program last reached a poll point, which it does many times a second.
void on_continue(int) {
    int64_t now = host_clock_ns(), last = last_poll_ns.load();
    host_note_resume(now, last > 0 && now > last ? now - last : 0);
}

void on_fatal(int signal, siginfo_t* info, void*) {
    terminal_restore(); // at once, whatever the signal turns out to be
    run_end_run(end_signal);
    sigaction(signal, &previous[signal], nullptr);
    // A fault repeats when the handler returns and meets the previous handler then (the
    // sanitizers' report, or the core dump); any other signal is sent again, also one the
    // kernel sent (the terminal's hangup), which would not come back by itself.
    bool fault = signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL ||
                 signal == SIGSYS;
    if (info == nullptr || info->si_code <= 0 || !fault) raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction old, action = {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return; // ignored by whoever started us: leave it so
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}
} // namespace

void interrupt_key_setup() {
    main_thread = this_thread();
    interrupt_state = no_interrupt;
    pending_loss = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) install(s, on_end_signal, SA_RESTART);
    install(SIGALRM, on_alarm, SA_RESTART | SA_NODEFER);
    install(SIGTSTP, on_stop, SA_RESTART);
    install(SIGCONT, on_continue, SA_RESTART);
    last_poll_ns = host_clock_ns();
    for (int s : fatal_signals) {
        struct sigaction old, action = {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        // Only the first setup remembers the previous handler (setup may run again).
        if (!((old.sa_flags & SA_SIGINFO) && old.sa_sigaction == on_fatal)) previous[s] = old;
        action.sa_sigaction = on_fatal;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

void interrupt_key_poll() {
    last_poll_ns.store(host_coarse_clock_ns(), std::memory_order_relaxed);
    if (interrupt_state != interrupt_pending) return;
    if (pending_loss) run_end_monitor_lost(hung_up_what);
    machine_interrupt();
}


void interrupt_key_ending() {
    interrupt_state = ending_in_order;
    arm_timer(2000); // an orderly end that cannot finish must not keep the process
}

void interrupt_key_bound_end() {
    arm_timer(1000); // a board shutdown that cannot finish in a handler must not keep the process
}
