// The picture in kitty or sixel form, as tiles of whole cells.
#pragma once
#include <string>

#include "monitor/terminal/terminal_monitor_state.h"

// Appends to image the tiles of the copy's picture, placed at (top, left) over columns x rows
// cells, whose pixels changed since the last call; all of them when whole is set.
void images_of_changes(std::string& image, const screen_copy& copy, int top, int left,
                       int columns, int rows, bool whole);
