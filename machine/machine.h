// The software PC as its programs see it between start and end. The run is started by the
// host's one start entry (machine_start.h); these are the calls a program makes meanwhile.
#pragma once
#include "machine_services.h"

// A poll point: the screen is presented (at most 60 times a second) and arrived keys are
// taken in. Keyboard tests, port polls, mode sets and console output are poll points too.
void machine_poll();

// Brings the monitors up to date at once (waiting out the rest of the current frame at
// most): for a program about to block outside the machine.
void machine_present_now();

// A live display has begun. With no monitor at all and a terminal on standard error, the
// operator is told in one line, "<program>: <what>", so that the run does not look hung.
void machine_live_display(const char* what);
