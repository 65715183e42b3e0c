// The host's key sources together: the window, the page, the controlling terminal and the
// key script (PC_KEYS), each pushing what it has into the PC's keyboard (pc/keyboard.h).
#pragma once

// PC_KEYS and the controlling terminal (the interrupt key is the start's).
void keys_setup();

// The machine's hooks, each a poll point: a keyboard test, and a blocking read that returns
// with a key in the buffer (or ends the run when none can ever arrive).
void keys_on_test();
void keys_on_wait();

// For a line typed key by key: the next key typed at the window or (from_terminal) at the
// terminal, never the key script, waiting up to wait_ms for one; -1 when none came. An
// extended key comes whole (see pc/key_codes.h). With no source left the run ends.
int keys_typed(int wait_ms, bool from_terminal);
