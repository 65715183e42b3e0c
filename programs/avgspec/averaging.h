// The live display: spectra with signal in the test band are summed in groups of sampl,
// normalised with the reference factors, averaged exponentially and plotted.
#pragma once
#include <cstdint>

struct avg_loop_record {
    float group_sum[256]; // the sum of the spectra of the current group
    int16_t group_count;  // how many spectra the current group holds
    float average[256];   // the running average of each line
};
extern avg_loop_record avg_loop;

// One pass of the main loop: consider_spectrum, then fetch the next spectrum.
void averaging_pass();

// The pass without the fetch: signal test, group, display of a complete group, pass counter.
void consider_spectrum();
// Whether the spectrum carries signal in the test band (lines 100, 110, ..., 150).
bool spectrum_has_signal(const int16_t* spectrum);
// Normalises and averages the complete group, sets the trace rows, shows status and trace.
void display_group();
// The row of an average: offset - (v >> scale) with v the average truncated toward zero
// (a 16-bit word where it fits, shifted whole where it does not); rows above the screen's
// top become 1, rows below it are held at 32767.
int16_t average_row(double average, int16_t scale, int16_t offset);
// Prints the pass counter at the top left and counts the pass.
void show_pass_count();
