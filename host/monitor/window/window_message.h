// A message in a window of its own, for a run that ends before its screen is of use while the
// user sees no terminal (a start from the desktop whose input cannot open).
#pragma once

// Shows text (lines apart at '\n', long ones folded) under title until a key is pressed in
// it or it is closed, or the display server goes away. False, at once, when no window can
// be opened (no X display server answers).
bool window_message_show(const char* title, const char* text);
