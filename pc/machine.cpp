/*
 * Brings the devices up once, serves their poll points, and takes them down at normal exit or on
 * the interrupt key.
 */
#include "pc/machine.h"

#include "pc/interrupt_key.h"
#include "pc/window.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
const char* program_name = "pc";
bool started = false;

void machine_end() {
    snapshot_program_end();
    window_shutdown();
    keyboard_shutdown();
    board_shutdown();
}
} // namespace

void machine_start(const char* name) {
    program_name = name;
    // A repeated call changes only the name.
    if (started) return;
    started = true;
    ega_setup();
    snapshot_setup();
    board_setup();
    keyboard_setup();
    window_setup();
    // Registered last, so an exit during setup does not run machine_end.
    std::atexit(machine_end);
}

const char* machine_program_name() { return program_name; }

void machine_poll() {
    interrupt_key_poll();
    window_poll();
}

void machine_present_now() {
    interrupt_key_poll();
    window_present_now();
}

void machine_interrupt() {
    interrupt_key_ending();
    std::fflush(stdout);
    keyboard_shutdown(); // the terminal first: the operator gets it back whatever follows
    board_shutdown();
    window_shutdown();
    // Skips the atexit handlers, so machine_end neither repeats these shutdowns nor takes its
    // snapshot.
    _exit(130);
}
