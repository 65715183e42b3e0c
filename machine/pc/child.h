// Child programs: started from the current directory and waited for; they see the same board.
#pragma once

// Runs path with the argument vector argv (argv[0] as given, null-terminated) and waits for
// it. Returns its exit status (128 + the signal's number when a signal ended it, as a shell
// says it), or -1 when it could not be started.
int run_child_program(const char* path, char* const argv[]);
// The signal that ended the last child run, 0 when it ended by itself or did not run.
extern int child_end_signal;

// Ends (SIGKILL) and reaps the child that run_child_program is waiting for, if any: every end
// of the parent calls it, so that no child is left running without its parent. Safe in a
// signal handler.
void child_end_running();

// How long run_child_program waits for a child before it stops it (seconds).
extern double child_wait_seconds;

// A device whose state child programs share (the DSP board) hands it down: at every start the
// child inherits the descriptor that descriptor() gives (none when it gives -1), named in the
// child's environment, and in that child's alone, as VARIABLE=FD.
void child_pass_descriptor(const char* variable, int (*descriptor)());
// A variable that child programs get in place of the parent's (null value: as the parent has
// it): PC_DISPLAY=none while the parent draws its monitor on the terminal.
void child_set_variable(const char* name, const char* value);
