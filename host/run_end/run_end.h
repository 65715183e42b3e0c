// The end of a run: one ordered table of shutdown steps, and the ways out that run them.
//
// The table is the start entry's (host/start/end_steps.cpp), which knows every room; the
// rooms below it end a run only through the calls here, so none of them calls up into the
// start. Each way runs its own steps of the table, in the table's order, each step at most
// once per process.
#pragma once
#include <cstddef>
#include <cstdint>

// The ways out of a run, as bits of a step's ways.
enum : uint8_t {
    end_normal = 1,      // the program returned or called exit
    end_interrupt = 2,   // the interrupt key, on the program's own thread: status 130
    end_lost = 4,        // the monitor or the console is lost: one line, status 1
    end_in_handler = 8,  // an interrupt or a loss taken inside a signal handler
    end_signal = 16,     // any other fatal signal, which then takes its usual course
};

struct end_step {
    const char* name;
    void (*run)();
    uint8_t ways;
};

void run_end_set_steps(const end_step* steps, size_t count);

// Runs the steps of one way, in order (the steps that already ran are passed over).
void run_end_run(uint8_t way);

// The interrupt key (Ctrl C from the terminal or the window, closing the window, ctrl-c in
// the key script): board stopped, terminal modes restored, window closed, exit status 130.
// After run_end_note_signal, the same end closes with that signal instead.
[[noreturn]] void run_end_interrupted();

// SIGTERM or SIGHUP asked for the end: once the steps have run, the process ends by that
// signal (its default action), so that whoever sent it sees it so (status 128 + signal in a
// shell). Safe in a signal handler.
void run_end_note_signal(int signal);
// The process ends: by the noted signal if there is one, else with status. Safe in a signal
// handler.
[[noreturn]] void run_end_exit(int status);

// The monitor or the console is lost (the display server ended, the window destroyed from
// outside, the terminal hung up): "<program>: <what>" on standard error once the terminal is
// restored, exit status 1 (or the noted signal's end), and nothing more said to the display
// server. Lost again while ending: exit status 1 at once.
[[noreturn]] void run_end_monitor_lost(const char* what);

// From a signal handler, where only the steps of end_in_handler run: status as given, and
// what was lost when it is a loss (else nullptr).
[[noreturn]] void run_end_in_handler(int status, const char* lost = nullptr);

// What was lost, for the step that says it ("" when nothing was).
const char* run_end_lost_what();
