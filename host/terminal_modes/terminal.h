// The controlling terminal as a key source: standard input, when it is a terminal.
//
// Programs read their line answers from the same terminal, so it is in its own (line) modes
// whenever a line is read. A key test or wait puts it in key modes (non-canonical, no echo);
// after a wait the line modes come back at once, after a test they come back when the program
// next reads a line (keyboard_line_input) or ends, so that a polling loop neither echoes the
// keys pressed meanwhile nor switches modes on every pass. A test that finds nothing reads
// nothing.
#pragma once
#include <cstddef>
#include <cstdint>

void terminal_setup();
// Standard input is a terminal that can still deliver keys.
bool terminal_is_source();
// It was a key source and has hung up (the console is lost).
bool terminal_hung_up();

// A keyboard test: one key if one has been typed, else -1. The terminal's modes are back as
// they were when this returns.
int terminal_test_key();

// A blocking key wait: the terminal stays in key modes from begin to end.
void terminal_wait_begin();
int terminal_wait_key(int timeout_ms); // a key, or -1 when none came within the time
void terminal_wait_end();

// Puts back the modes the terminal had before a key test or wait changed them. Safe to call
// from a signal handler, and at any time.
void terminal_restore();
// Around a job-control stop (Ctrl Z): the line modes while stopped, key modes again after.
void terminal_before_stop();
void terminal_after_stop();

// A question to the terminal (its attributes): the key modes for the reply, its bytes one by
// one (-1 when none came within the time), and bytes that were not part of it given back as
// typed keys. terminal_restore ends it.
bool terminal_begin_reply();
int terminal_reply_byte(int timeout_ms);
void terminal_give_back(const uint8_t* bytes, size_t count);

// Decoding of what the terminal sends for one key. Returns the key (see pc/key_codes.h) and
// sets used to the bytes it took; terminal_incomplete when the bytes so far begin a longer
// sequence; terminal_unknown when used bytes form a sequence of no PC key.
constexpr int terminal_incomplete = -2;
constexpr int terminal_unknown = -3;
// F11 and F12: no PC key, but the host's own (host/monitor/record/monitor_keys.h).
constexpr int terminal_f11 = -4;
constexpr int terminal_f12 = -5;
int terminal_decode(const uint8_t* bytes, size_t count, size_t& used);
