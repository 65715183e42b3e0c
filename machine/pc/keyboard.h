// The console keyboard as DOS programs see it.
#pragma once
#include <cstdint>

// Whether a key is waiting (a poll point; every call counts as one keyboard test).
bool key_waiting();
// Waits for a key and reads it without echo. An extended key reads as 0, then its scan code.
uint8_t read_key();
// Waits for a key and reads the whole of it without echo: both bytes of an extended key, so
// nothing of it is left for the next read. Returns its character, 0 for an extended key.
uint8_t read_whole_key();
// Before the program reads a line answer from standard input: the terminal gets its line
// modes back (a key test leaves it without echo, so that keys pressed during a live display
// are not echoed), and the screen is brought up to date for the wait.
void keyboard_line_input();

// For a line typed key by key: the next key typed at the window or (from_terminal) at the
// terminal, never the key script, waiting up to wait_ms for one; -1 when none came. An
// extended key comes whole (see pc/key_codes.h). With no source left the run ends.
int keyboard_typed_key(int wait_ms, bool from_terminal);
