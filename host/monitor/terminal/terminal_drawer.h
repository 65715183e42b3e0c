// The drawer's thread, which draws the screens that the poll points hand over
// (terminal_monitor_state.h), and its own way to the terminal.
#pragma once
#include "monitor/terminal/terminal_monitor_state.h"

// The terminal's size in cells and pixels, into the drawer's record.
void read_terminal_size();
// The drawer's descriptor: the terminal opened again, non-blocking, else standard output.
void open_draw_fd();
// The thread started, with every signal blocked in it; and stopped and joined (a frame under
// way is broken off).
void start_drawer();
void stop_drawer();
