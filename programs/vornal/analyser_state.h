// vornal's one record of settings and run state.
#pragma once
#include <cstdint>

struct analyser_record {
    double clock;              // Hz: board clock; the board's timer counts at clock / 4
    int16_t shift_count;       // bits: linear display shift, 0 to 7
    double sample_rate;        // Hz: the rate the operator asked for, 160 to 40000
    double resolution;         // Hz per line: actual_sample_rate / 512
    int16_t code_loaded;       // 1 once the DSP program is in the board
    double execution_rate;     // spectra per second of the last display run
    int16_t grid_spacing;      // Hz between the vertical grid lines
    uint16_t iobase;           // base of the board's ports
    double actual_sample_rate; // Hz: the rate the board's timer really gives
    int16_t bar_heights[256];  // pixels, 0 to 255: each bar as it stands on the screen
    int16_t log_display;       // 0 linear, anything else logarithmic
    uint16_t* code_image;      // the 4096-word DSP program image as put into the board
    int16_t spectrum[256];     // the latest spectrum from the board's result block
    uint16_t membase;          // segment of the board's memory window
};

extern analyser_record analyser_state;
