#include "screen_control.h"

#include <unistd.h>

#include <cstdio>

#include "pc/bios.h"
#include "pc/console.h"

namespace {
// The lowest row (largest number) the cursor was set to since the screen was last cleared.
int16_t lowest_row_set = 0;
} // namespace

void ansi_text_mode() { console_printf("\x1b[=3h"); }
void ansi_clear() {
    console_printf("\x1b[2J");
    lowest_row_set = 0;
}
void ansi_graphics_mode() { console_printf("\x1b[=6h"); }
void set_cursor(int16_t row, int16_t column) {
    if (row > lowest_row_set) lowest_row_set = row;
    bios_set_cursor(0, uint8_t(row), uint8_t(column));
}

int16_t lowest_row_used() {
    int16_t row = lowest_row_set;
    if (console_cursor_row() > row) row = int16_t(console_cursor_row());
    return row;
}

void leave_terminal_cursor_below(int16_t row) {
    // Only where the terminal's cursor follows the PC's: a terminal that shows the PC's
    // monitor puts its own screen back at the end, cursor and all.
    if (!console_terminal_cursor_follows()) return;
    // Straight to the terminal: the PC's own screen is not written to.
    std::fflush(stdout);
    std::printf("\x1b[%d;1H\n", row + 1);
    std::fflush(stdout);
}
