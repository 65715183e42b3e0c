// The console keyboard as DOS programs see it.
#pragma once
#include <cstdint>

// Whether a key is waiting (a poll point; every call counts as one keyboard test).
bool key_waiting();
// Waits for a key and reads it without echo. An extended key reads as 0, then its scan code.
uint8_t read_key();
