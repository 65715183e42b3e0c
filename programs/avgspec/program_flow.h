// The top of the averaging analyser: entry, start-up sequence, main loop and key commands.
#pragma once
#include <cstdint>

#include "pc/key_codes.h"

// The extended keys the program acts on, as it reads them: the scan code after the 0.
constexpr uint8_t scan_f1 = key_scan_code(key_f1), scan_f2 = key_scan_code(key_f1 + 1),
                  scan_f3 = key_scan_code(key_f1 + 2), scan_f4 = key_scan_code(key_f1 + 3),
                  scan_f10 = key_scan_code(key_f1 + 9);
constexpr uint8_t scan_up = key_scan_code(key_up), scan_down = key_scan_code(key_down),
                  scan_pgup = key_scan_code(key_pgup), scan_pgdn = key_scan_code(key_pgdn);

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
// Clamps tconst into tconst_least .. tconst_most (avg_state.h).
void clamp_tconst();

// The program: never returns. program_path is argument 0 of the command line.
[[noreturn]] void avgspec_run(const char* program_path);
// Stops the board, returns to text mode and ends the program with status.
[[noreturn]] void end_program(int status);
