// The window on the screen (SDL2), as the keyboard sees it. The machine hooks
// window_setup, window_poll and window_shutdown are declared in pc/machine.h.
#pragma once

// A window is open and shows a graphics screen, so keys can be typed into it.
bool window_shown();
// Takes the window's events in now (keys into the keyboard buffer, Ctrl+C and closing the
// window as the interrupt key), whatever the pace of presentation.
void window_take_keys();
// A display server answered at setup (PC_DISPLAY auto or window).
bool window_display_answered();
// Presents a changed screen now, waiting out the rest of the current frame if need be.
void window_present_now();
