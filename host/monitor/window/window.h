// The window on the screen (SDL2): the PC's monitor, and a key source that pushes what is
// typed into it into the PC's keyboard.
#pragma once

// Reads PC_DISPLAY and connects to the display server (the window itself is made at the
// first poll point); a malformed setting, or PC_DISPLAY=window without a server, ends the run.
void window_setup();
// A poll point: presentation (at most 60 times a second) and, at least every 5 ms, events.
void window_poll();
void window_shutdown();
// A display server answered: the window is (or will be) up.
bool window_is_monitor();

// A window is open, so keys can be typed into it.
bool window_shown();
// A display server answered with a window that keys can be typed into (made at the first
// poll point).
bool window_typable();
// The display server connection's file descriptor, for a wait that wakes on its events; -1
// without a window or where the display library does not say.
int window_connection();
// Takes the window's events in now (keys into the keyboard buffer, Ctrl+C and closing the
// window as the interrupt key), whatever the pace of presentation. The one reader of the
// window's events: window_poll comes here too, when their time has come.
void window_take_events();
// Presents a changed screen now, waiting out the rest of the current frame if need be.
void window_present_now();
// How long a wait for input may last before the window needs a presentation (the text
// screen's next blink), in milliseconds; -1 without a window (no limit).
int window_wait_ms();
