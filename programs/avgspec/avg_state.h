// The averaging analyser's working record and the settings of its loop.
#pragma once
#include <cstdint>

struct avg_record {
    uint16_t membase;        // segment of the board's memory window
    uint16_t counter0_port;  // iobase + 4, the timer's counter 0
    uint16_t counter2_port;  // iobase + 6, the timer's counter 2
    float rate;              // the actual sample rate in Hz
    int16_t sampl;           // spectra in the reference, then in each displayed spectrum
    uint16_t iobase;         // base of the board's ports
    float reference[256];    // the summed reference, then the per-line normalisation factors
    int16_t trace_rows[512]; // entry 2k: row of line k; entry 2k + 1: midpoint towards k + 1
    int16_t raw_spectrum[256]; // the latest spectrum from the board's result block
    uint16_t control_port;   // iobase + 7, the timer's control port
    uint16_t start_port;     // iobase + 6 read: the start strobe (written, counter 2)
    uint16_t stop_port;      // iobase + 7 read: the stop strobe (written, the control port)
};
extern avg_record avg_state;

// Kept for the whole run; a restart (F4) keeps them.
struct avg_settings_record {
    float tconst;       // weight of a new spectrum in the exponential average
    int16_t scale;      // right shift of the average before it becomes a row offset
    int16_t offset;     // screen row of a zero value
    int32_t pass_count; // loop passes, shown at the top left
};
extern avg_settings_record avg_settings;

// The board's timer runs from a quarter of its 25 MHz clock.
constexpr float timer_input_frequency = 6250000.0f;

// The range of tconst: its ends as the comparisons take them, in 64 bits on the 32-bit
// value, and its floor as it is stored, the nearest 32-bit real to the least.
constexpr double tconst_least = 0.0001;
constexpr double tconst_most = 1.0;
constexpr float tconst_floor = float(tconst_least);
constexpr int16_t scale_limit = 15;
constexpr int16_t offset_limit = 180;
constexpr int16_t offset_step = 10;
constexpr int32_t pass_count_limit = 32675;

// Program start: every field zero, then the fixed board values and the loop's start values.
void avg_state_start();

// Truncates toward zero into 16 bits, clamping what lies outside (NaN gives 0).
int16_t truncate_to_int16(double value);

// Entries 2k + 1 become the midpoints of entries 2k and 2k + 2 (k = 0 to 254), truncated
// toward zero; entry 511, after the last line, repeats entry 510.
void fill_trace_midpoints(int16_t* rows);
