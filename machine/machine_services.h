// The services every device of the machine may use: they sit below all of them and call
// nothing of theirs.
#pragma once

// The program the machine runs ("vornal", "avgspec", "intel"); titles and messages use it.
const char* machine_program_name();
void machine_set_program_name(const char* name);

// Ends the process for a malformed setting: "<program>: <variable>: <message>" on standard
// error and exit status 2 (the variable named as machine_setting_name gives it).
[[noreturn]] void machine_setting_error(const char* variable, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Where the host shows that message besides standard error, before the exit (a window when
// the user types into one and sees no terminal); null: standard error alone.
extern void (*machine_setting_error_shown)(const char* message);

// A setting given on the command line rather than in the environment: the messages about it
// name it as given (an option such as "--display", or a file name). The variable's text is
// the variable itself as long as none is recorded.
void machine_setting_source(const char* variable, const char* given_as);
const char* machine_setting_name(const char* variable);

// The interrupt key has been pressed: the host's orderly end, exit status 130.
[[noreturn]] void machine_interrupt();
