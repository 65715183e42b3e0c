// The software PC as a whole: its settings, its devices, its poll points and its end.
#pragma once
#include "pc/run_folder.h"

// Sets the machine up for one program run: reads every setting of the environment (a
// malformed one ends the process before anything else, see machine_setting_error), puts the
// display adapter, the DSP board, the keyboard and the screen outputs on the bus, and arranges
// for the orderly end of the run (snapshot, window, terminal) at exit. A program that reads
// files from its current folder names them: installed, it may run in the user's run folder
// (pc/run_folder.h), decided before any setting is read.
void machine_start(const char* program_name, run_files files = {nullptr, 0});

// The name given to machine_start ("vornal", "avgspec", "intel"); titles and messages use it.
const char* machine_program_name();

// A poll point: keyboard tests, port polls, mode sets and the program's end call it. The
// window is presented here (at most 60 times a second) and its events are taken in.
void machine_poll();

// Brings the window up to date at once (waiting out the rest of the current frame at most):
// for a program about to block outside the machine, as in a line read from standard input,
// where no poll point would present what it has just drawn.
void machine_present_now();

// Ends the process for a malformed setting: "<program>: <variable>: <message>" on standard
// error and exit status 2.
[[noreturn]] void machine_setting_error(const char* variable, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The interrupt key (Ctrl C from the terminal or the window, closing the window, ctrl-c in
// the key script): board stopped, terminal modes restored, window closed, exit status 130.
[[noreturn]] void machine_interrupt();

// The monitor is lost (the display server ended, the window destroyed from outside): board
// stopped, terminal modes restored, "<program>: <what>" on standard error, exit status 1,
// and nothing more said to the display server.
[[noreturn]] void machine_monitor_lost(const char* what);

// A live display has begun. With no monitor at all and a terminal on standard error, the
// operator is told in one line, "<program>: <what>", so that the run does not look hung.
void machine_live_display(const char* what);

// Device hooks, each supplied by its device's own file.
void ega_setup();            // display adapter on the bus, in text mode 3
void snapshot_setup();       // PC_SNAPSHOTS
void snapshot_program_end(); // the picture of a graphics screen still shown at the end
void board_setup();          // DSPBOARD, DSPBOARD_INPUT, DSPBOARD_PACE; the board on the bus
void board_shutdown();       // stop the board's processor and input at the end of the run
void board_report();         // stderr: live input lost or late since the last report, if any
void keyboard_setup();       // PC_KEYS, the controlling terminal, the interrupt key
void keyboard_shutdown();    // terminal modes restored
void window_setup();         // PC_DISPLAY
void window_poll();          // presentation and window events at a poll point
void window_shutdown();      // window closed
bool window_is_monitor();    // a display server answered: the window is (or will be) up
