#include "avgspec/screen_control.h"

#include "pc/bios.h"
#include "pc/console.h"

void ansi_text_mode() { console_printf("\x1b[=3h"); }
void ansi_clear() { console_printf("\x1b[2J"); }
void ansi_graphics_mode() { console_printf("\x1b[=6h"); }
void set_cursor(int16_t row, int16_t column) {
    bios_set_cursor(0, uint8_t(row), uint8_t(column));
}
