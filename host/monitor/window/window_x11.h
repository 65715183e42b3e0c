// The window's display server connection where it is X11: losing the server or the window
// ends the run (run_end_monitor_lost) without any teardown talking to a dead connection.
#pragma once
#include <SDL.h>

// Takes over the display library's error handling for the window just made (nothing where
// the driver is not x11).
void window_x11_watch(SDL_Window* window);
// A window-manager event SDL passed on: the window destroyed from outside ends the run.
void window_x11_event(const SDL_SysWMmsg* message);
// The connection's file descriptor; -1 when there is no X11 window.
int window_x11_connection();
// The window is about to be closed in order: its errors are no loss any more.
void window_x11_forget();
