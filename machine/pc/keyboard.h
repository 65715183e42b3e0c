// The console keyboard as DOS programs see it, and the one entry through which every key
// source of the host (the window, the terminal, the key script) delivers its keys.
#pragma once
#include <cstdint>

// Whether a key is waiting (a poll point; every call counts as one keyboard test).
bool key_waiting();
// Waits for a key and reads it without echo. An extended key reads as 0, then its scan code.
uint8_t read_key();
// Waits for a key and reads the whole of it without echo: both bytes of an extended key, so
// nothing of it is left for the next read. Returns its character, 0 for an extended key.
uint8_t read_whole_key();

// A key has arrived from a source (see pc/key_codes.h): it joins the keyboard buffer in
// arrival order, and the interrupt key ends the run instead. The buffer holds 15 keys, as
// the PC BIOS's does; further keys are dropped until the program reads.
void keyboard_push(uint16_t key);
// Keys now in the buffer.
int keyboard_buffered();
// The first key of the buffer, whole (an extended key as key_extended | its scan code), for
// a line typed key by key; -1 when the buffer is empty.
int keyboard_take();
// An empty buffer, as at power-on.
void keyboard_reset();
