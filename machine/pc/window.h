// The window on the screen (SDL2), as the keyboard sees it. The machine hooks
// window_setup, window_poll and window_shutdown are declared in pc/machine.h.
#pragma once

// A window is open, so keys can be typed into it.
bool window_shown();
// A display server answered with a window that keys can be typed into (made at the first
// poll point).
bool window_typable();
// The display server connection's file descriptor, for a wait that wakes on its events; -1
// without a window or where the display library does not say.
int window_connection();
// Takes the window's events in now (keys into the keyboard buffer, Ctrl+C and closing the
// window as the interrupt key), whatever the pace of presentation.
void window_take_keys();
// Presents a changed screen now, waiting out the rest of the current frame if need be.
void window_present_now();
// How long a wait for input may last before the window needs a presentation (the text
// screen's next blink), in milliseconds; -1 without a window (no limit).
int window_wait_ms();
