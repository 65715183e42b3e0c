// Child programs: started from the current directory and waited for; they see the same board.
#pragma once

// Runs path with the argument vector argv (argv[0] as given, null-terminated) and waits for
// it. Returns its exit status (128 + the signal's number when a signal ended it, as a shell
// says it), or -1 when it could not be started.
int run_child_program(const char* path, char* const argv[]);
// The signal that ended the last child run, 0 when it ended by itself or did not run.
extern int child_end_signal;

// How long run_child_program waits for a child before it stops it (seconds).
extern double child_wait_seconds;
