// Screen control: modes and clearing through the ANSI console driver, the cursor through
// the BIOS.
#pragma once
#include <cstdint>

void ansi_text_mode();     // "\e[=3h": 80 x 25 colour text
void ansi_clear();         // "\e[2J": clear the screen, cursor home
void ansi_graphics_mode(); // "\e[=6h": 640 x 200 two colours, which clears the screen
// BIOS video service 10h, function 02h, display page 0; row 0 at the top.
void set_cursor(int16_t row, int16_t column);
// The lowest row (largest number) used since the screen was last cleared: set by the cursor
// or reached by text.
int16_t lowest_row_used();
// When standard output is a terminal: moves its cursor to the start of the line below row, so
// that what follows the program stands below its screen.
void leave_terminal_cursor_below(int16_t row);
