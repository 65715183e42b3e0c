// The reference spectrum: summed, smoothed along the frequency axis, shown normalised to its
// peak and turned into one normalisation factor per line.
#pragma once
#include <cstdint>

struct reference_peak {
    float value; // M, the largest smoothed value of lines 0 to 248
    int16_t line; // p, the first line that holds it
};

// Records, smooths, shows and converts the reference from n spectra. Returns false, with
// nothing shown and the factors of no use, when the reference holds no energy (M <= 0).
bool record_reference(int16_t n);

// The parts of record_reference that need no board.
void add_to_reference();               // reference[k] += raw_spectrum[k]
reference_peak smooth_reference();     // in place, 7-line mean of lines 3..248, and the peak
void reference_rows_and_factors(float peak); // trace rows of the reference, then the factors
void show_reference(reference_peak peak);    // graphics screen, trace and status line
