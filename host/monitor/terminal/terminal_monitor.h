// The controlling terminal as the PC's monitor (PC_DISPLAY=terminal, or auto without a
// display server): the text screen as cells in the attribute's colours with the BIOS cursor,
// the graphics screens as pictures (PC_TERMINAL_GRAPHICS: kitty, sixel or symbols), drawn on
// the alternate screen by a thread of its own from copies of the screen that the program's
// poll points hand over, at most 30 times a second, only where the screen changed, and never
// faster than the terminal takes them. Standard output then carries the drawing; what the
// program prints reaches the screen through the console model alone.
#pragma once

// Reads PC_TERMINAL_GRAPHICS (always) and, after window_setup, takes the terminal as the
// monitor when PC_DISPLAY says so; a malformed setting ends the run (exit 2).
void terminal_monitor_setup();
// The terminal is the monitor.
bool terminal_monitor_active();
// A poll point: hands a changed screen to the drawer when a frame's time has passed and the
// drawer is free.
void terminal_monitor_poll();
// Presents a changed screen now, waiting a fifth of a second at most for the terminal to take
// it: before a wait outside the poll points, as for a line answer.
void terminal_monitor_present_now();
// How long a wait for input may last before a changed screen is due to be drawn, in
// milliseconds; -1 when nothing waits to be drawn (or the terminal is not the monitor).
int terminal_monitor_wait_ms();
// The orderly end: the terminal as it was (main screen, cursor, colours), and what went to
// standard error meanwhile written out there.
void terminal_monitor_shutdown();
// The same from a signal handler: only async-signal-safe calls.
void terminal_monitor_restore();
// Around a job-control stop: the main screen while stopped, everything drawn again after.
void terminal_monitor_before_stop();
void terminal_monitor_after_stop();
