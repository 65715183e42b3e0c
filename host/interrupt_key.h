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

// The latest resume of the process after it was stopped (SIGSTOP, or Ctrl Z), on the host's
// clock, and how long it had been stopped (from its last poll point); both 0 when it never was.
// A source that sent nothing meanwhile was not lost: the program was not there to take it.
int64_t interrupt_key_resumed_ns();
int64_t interrupt_key_stopped_ns();
