// The host's side of the start and the end of a run (the programs' entry is
// host/start/machine_start.h).
#pragma once

// Puts the host's hooks into the machine's record (machine_hooks.h) and the host's input
// behind the board's converter. machine_start does it first; a test or benchmark that builds
// the machine by hand calls it for the real clock, monitors and input.
void host_attach();

// The interrupt key (Ctrl C from the terminal or the window, closing the window, ctrl-c in
// the key script): board stopped, terminal modes restored, window closed, exit status 130.
[[noreturn]] void machine_end_interrupted();

// The monitor is lost (the display server ended, the window destroyed from outside): board
// stopped, terminal modes restored, "<program>: <what>" on standard error, exit status 1,
// and nothing more said to the display server.
[[noreturn]] void machine_monitor_lost(const char* what);
