// The page server (PC_SERVE=[ADDR:]PORT): the PC's screen, its keys, its readings as text and
// the board's spectra, served over HTTP and WebSocket on one port by a thread of its own.
//
// Paths, each only with the run's token (?token=...; 403 without it or with a wrong one):
//   /         the page (web_page.h)
//   /screen   WebSocket: the screen's pictures (web_screen.h) and "r" + the readings as text,
//             at most twice a second and only on change; the page's keys back (web_keys.h)
//   /spectra  WebSocket: a JSON line per block (web_spectra.h)
// A WebSocket from a page of another origin is refused; one without an Origin (a script) is
// served. At most 32 viewers (streams) at once; more are answered 503. The machine never
// waits for a viewer: its thread only hands the newest screen, readings and blocks over, and
// a viewer that takes nothing for 10 s is dropped.
#pragma once
#include <cstdint>

// Reads PC_SERVE and starts serving; an address that is malformed or cannot be bound (a port
// taken) is a setting error (exit 2). Says the page's address on standard error.
void web_setup();
// Serving.
bool web_serving();
// A poll point (the machine's thread): the page's keys into the keyboard, and the newest
// screen and readings handed to the server when a viewer is there and a frame is due. A
// server that failed ends the run here, as a lost monitor does.
void web_poll();
// Brings the viewers up to date at once.
void web_present_now();
// How long a wait for input may last before a screen is due to be handed over, in
// milliseconds; -1 when nothing is due (or nothing is served).
int web_wait_ms();
// A descriptor that becomes readable when the page has sent keys (or the server failed), for
// a wait on input; -1 when nothing is served.
int web_wake_fd();
// A finished block (the machine's block_done hook).
void web_block(const uint16_t* words, double board_time_s, double rate);
// The end: the viewers' streams closed, the thread joined.
void web_shutdown();
