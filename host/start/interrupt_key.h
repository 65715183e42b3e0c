// The interrupt key and the other ways a run can end by a signal.
//
// SIGINT (Ctrl C typed at the terminal), SIGTERM and SIGHUP (kill, a logout) end the run
// through machine_interrupt at the next poll point of the program's own thread, where the
// board, the window and the files (a recording, the spectra) are finished in order; a program
// blocked elsewhere (a child program) is ended from the signal half a second later, or at
// once by a second Ctrl C: terminal restored, board stopped. SIGINT ends with status 130;
// SIGTERM and SIGHUP end the process by themselves once the steps have run (status 128 +
// signal), and a hangup of the terminal that shows the screen is that monitor's loss (status
// 1). Every other fatal signal restores the terminal's modes and then takes its usual course;
// Ctrl Z gives the terminal its line modes while the program is stopped.
#pragma once
#include <cstdint>

void interrupt_key_setup();
// A poll point: an interrupt key pressed at the terminal ends the run here.
void interrupt_key_poll();
// machine_interrupt has begun the orderly end: further interrupts wait for it (for at most
// two seconds, then the process ends with status 130 all the same).
void interrupt_key_ending();
// The end from a signal handler has begun: the rest of it may take a second at most.
void interrupt_key_bound_end();
