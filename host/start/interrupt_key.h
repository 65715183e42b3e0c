// The interrupt key and the other ways a run can end by a signal.
//
// SIGINT (Ctrl C typed at the terminal) ends the run through machine_interrupt at the next
// poll point of the program's own thread, where the board and the window can be shut down in
// order; a program blocked elsewhere (a line read, a child program) is ended from the signal
// 100 ms later: terminal restored, board stopped, exit status 130. Every other fatal signal
// (SIGHUP and SIGTERM included) restores the terminal's modes and then takes its usual
// course; Ctrl Z gives the terminal its line modes while the program is stopped.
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
