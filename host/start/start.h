// The host's side of the start of a run (the programs' entry is host/start/entry/machine_start.h;
// the end of a run is host/run_end/run_end.h).
#pragma once

// Puts the host's hooks into the machine's record (machine_hooks.h) and the host's input
// behind the board's converter. machine_start does it first; a test or benchmark that builds
// the machine by hand calls it for the real clock, monitors and input.
void host_attach();

