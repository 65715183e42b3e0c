/*
 * Defines the two records shared by the board routines, the reference and the display loop, and
 * gives them their start values.
 */
#include "avg_state.h"

#include <cmath>
#include <cstring>

avg_record avg_state;
avg_settings_record avg_settings;

void avg_state_start() {
    std::memset(&avg_state, 0, sizeof avg_state);
    avg_state.membase = 0xD000;
    avg_settings.tconst = 0.5f;
    avg_settings.pass_count = 0;
    // The five port numbers below are computed from this base, so it is set first; 300h gives
    // 304h, 306h and 307h.
    avg_state.iobase = 0x300;
    avg_state.control_port = uint16_t(avg_state.iobase + 7);
    avg_state.counter0_port = uint16_t(avg_state.iobase + 4);
    avg_state.counter2_port = uint16_t(avg_state.iobase + 6);
    avg_state.start_port = uint16_t(avg_state.iobase + 6);
    avg_state.stop_port = uint16_t(avg_state.iobase + 7);
    avg_settings.scale = 5;
    avg_settings.offset = 180;
}

int16_t truncate_to_int16(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 32767.0) return 32767;
    if (value <= -32768.0) return -32768;
    // The range was checked above, so the cast only drops the fraction: -3.7 gives -3.
    return int16_t(value);
}

void fill_trace_midpoints(int16_t* rows) {
    for (int k = 0; k < 255; k++)
        rows[2 * k + 1] = truncate_to_int16((rows[2 * k] + rows[2 * k + 2]) / 2.0);
    rows[511] = rows[510];
}
