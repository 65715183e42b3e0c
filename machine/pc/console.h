// The console of the averaging analyser's PC: the ANSI console driver and the BIOS teletype.
//
// Whatever a program prints through console_printf or console_write goes to standard output
// byte for byte and also through the console model, which lands it on the PC's screen:
// "\e[2J" clears the screen and homes the cursor, "\e[=3h" and "\e[=6h" set video modes 3 and
// 6, every other escape sequence is skipped, and text is written at the BIOS cursor as the
// BIOS teletype writes it (mode 3 into the 80 x 25 buffer at B800h, mode 6 as 8 x 8 glyphs
// into display memory at B800h). A line feed reaches the teletype as carriage return and line
// feed, as the DOS C library's text-mode output delivers it.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// printf to standard output and onto the screen; returns what printf returns.
int console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int console_vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
// Writes length bytes to standard output and onto the screen.
void console_write(const char* text, size_t length);
// Carries text out on the screen only (no standard output): for tests and tools.
void console_show(const char* text, size_t length);

// The BIOS cursor of display page 0.
uint8_t console_cursor_row();
uint8_t console_cursor_column();

// Reads one line answer through the host (its console input: standard input, the window or
// the terminal): the bytes up to and with its line feed (a last line without one as it is).
// False at the end of the input before any byte of a new line. Typed lines reach the screen
// as they are typed; lines read from standard input reach it when echo is on.
bool console_read_line(std::string& line);
// Whether a line read from standard input is echoed onto the screen (as DOS echoes console
// input); decided at the first read (standard input a terminal) unless set here. -1 while
// undecided.
void console_set_line_echo(bool echo);
int console_line_echo();

// Whether a BIOS cursor move also moves the terminal's cursor (standard output a terminal,
// decided at the first use unless set here).
void console_set_terminal_cursor(bool follow);
// Whether it does: false also where the terminal shows the PC's monitor, whose drawing places
// the cursor itself.
bool console_terminal_cursor_follows();

// The character the teletype wrote at a cell (row 0-24, column 0-79) of the mode 6 screen,
// while its glyph still stands there as written; -1 otherwise (another mode, nothing written
// there, or drawn over since). For a monitor that shows such text as text.
int console_graphics_character(int row, int column);
