// What the terminal should show, as the drawer's wanted cells (terminal_monitor_state.h).
#pragma once
#include "monitor/terminal/terminal_monitor_state.h"

// The word that the terminal is too small for the screen, in white on black.
void want_too_small();
// The 80 x 25 cells centred on black; a terminal smaller than that shows the part around the
// cursor. Returns the cursor's cell on the terminal (row * 256 + column), -1 when it is not
// shown there.
int want_text(const screen_copy& copy);
// The picture's place, in cells, centred: at 4:3, or the whole terminal with fill, within the
// top rows_free rows. Without pixel sizes from the terminal a cell is taken as twice as high
// as it is wide.
void picture_place(int& top, int& left, int& columns, int& rows, int rows_free);
// Mode 6 with the console's text: the picture in symbols with that text over it where the
// picture has room for it (a cell for each character). Takes the glyphs out of the copy's
// picture.
void want_console_text(screen_copy& copy, int top, int left, int columns, int rows);
