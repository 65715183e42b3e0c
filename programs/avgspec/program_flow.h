// The top of the averaging analyser: entry, start-up sequence, main loop and key commands.
#pragma once
#include <cstdint>

// The extended keys' scan codes.
constexpr uint8_t key_f1 = 0x3B, key_f2 = 0x3C, key_f3 = 0x3D, key_f4 = 0x3E, key_f10 = 0x44;
constexpr uint8_t key_up = 0x48, key_down = 0x50, key_pgup = 0x49, key_pgdn = 0x51;

// Waits for the next key and reads the whole of it without echo: its character, 0 for an
// extended key (whose scan code is read as well).
uint8_t wait_key();
// 0 when no key is waiting or the key is an ordinary one (consumed), else the scan code of
// the extended key read.
uint8_t poll_extended_key();

// Whether a sample rate answer lies in 80.0 .. 40000.1 (64-bit limits, exact comparison).
bool sample_rate_acceptable(float r);

enum class key_action { none, exit, restart, enter_tconst };
// Carries out the commands that only change a setting (F1, F2, arrows, page keys) and says
// what the others ask for.
key_action key_command(uint8_t scan_code);
// Clamps tconst into 0.0001 .. 1.0 (comparisons in 64 bits on the 32-bit value).
void clamp_tconst();

// The program: never returns. program_path is argument 0 of the command line.
[[noreturn]] void avgspec_run(const char* program_path);
// Stops the board, returns to text mode and ends the program with status.
[[noreturn]] void end_program(int status);
