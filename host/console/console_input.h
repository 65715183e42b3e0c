// Console input: where the programs' line answers come from (PC_CONSOLE).
//
// stdio: standard input only, byte for byte. window: the window is the whole console, answers
// are typed into it and echoed on the PC's text screen through the BIOS teletype (Backspace
// erases, Enter ends); standard input is not read. auto (the default): window when standard
// input is /dev/null or was closed and a window is up; otherwise standard input, and while
// standard input is a terminal and a window is up, keys typed at either go into the same
// answer. page: the same with the page (PC_SERVE) as the window; auto takes it as it takes
// the window, and both may be typed into. The screen and the window's events are kept up
// while a line is awaited.
#pragma once
#include <string>

// Reads PC_CONSOLE (a bad value ends the process with a setting error); after the window's
// setup, which it needs to know whether a window can be typed into.
void console_input_setup();
// Whether the window is, or is to be, the console: before console_input_setup, as the
// settings and standard input say it will be.
bool console_input_meant_for_window();

// The machine's console_read_line hook (see pc/console.h): one line from standard input, the
// window or the terminal. What the board's live input missed in the run before is said first.
bool console_input_read_line(std::string& line);
