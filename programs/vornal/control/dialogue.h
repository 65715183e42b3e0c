// vornal's settings dialogue: one cycle of questions, board set-up and a display run.
#pragma once
#include <cstdint>

void settings_dialogue();

// The grid spacing offered for a given actual sample rate (Hz), each step a strict
// greater-than: above 20000 Hz 2000, above 10000 1000, ... otherwise 10.
int16_t default_grid_spacing(double actual_sample_rate);

// Waits about that many seconds, counted in vertical retraces (60 a second).
void wait_seconds(double seconds);

// Starts the board and waits, bounded, for its first finished spectrum, which is not read;
// the board is left stopped. A board that never delivers ends the program.
void wait_first_spectrum();
