#include "averaging.h"

#include "avg_state.h"
#include "board_access.h"
#include "screen_control.h"
#include "trace_plot.h"
#include "pc/console.h"

#include <cmath>

avg_loop_record avg_loop;

bool spectrum_has_signal(const int16_t* spectrum) {
    int16_t s = 0; // summed as 16-bit integers, as the test always has been
    for (int k = 100; k <= 150; k += 10) s = int16_t(s + spectrum[k]);
    return s > 3;
}

int16_t average_row(double average, int16_t scale, int16_t offset) {
    int shift = scale < 0 ? 0 : (scale > 15 ? 15 : scale);
    // An average within 16 bits is the word v of the trace; a larger one is shifted whole, so
    // that a larger scale still draws strong lines apart. Then the row is held to the screen's
    // top; a row below the screen stays there (held in 16 bits) and is not drawn.
    int64_t v = 0;
    if (std::isnan(average)) v = 0;
    else if (average >= 1e15) v = int64_t(1e15);
    else if (average <= -1e15) v = -int64_t(1e15);
    else v = int64_t(average);
    int64_t row = int64_t(offset) - (v >> shift);
    if (row < 1) row = 1;
    if (row > 32767) row = 32767;
    return int16_t(row);
}

void display_group() {
    avg_loop.group_count = 0;
    const float a = avg_settings.tconst;
    const double b = 1.0 - double(avg_settings.tconst);
    float peak = 0.0f;
    int16_t peak_index = 128;
    for (int k = 0; k < 256; k++) {
        float x = float(double(avg_state.reference[k] * avg_loop.group_sum[k]) * 10.0);
        double average = double(a) * double(x) + b * double(avg_loop.average[k]);
        avg_loop.average[k] = float(average);
        avg_state.trace_rows[2 * k] = average_row(average, avg_settings.scale, avg_settings.offset);
        if (k >= 41 && avg_loop.average[k] > peak) {
            peak = avg_loop.average[k];
            peak_index = int16_t(2 * k);
        }
        avg_loop.group_sum[k] = 0.0f;
    }
    fill_trace_midpoints(avg_state.trace_rows);
    set_cursor(24, 1);
    console_printf("Rate= %5.0f Hz Scale= %d tconst= % 5.4f sampl= %d freq=% 5.0f amp=% 4.0f  ",
                   double(avg_state.rate), int(avg_settings.scale), double(avg_settings.tconst),
                   int(avg_state.sampl), double(float(peak_index) * avg_state.rate) / 1024.0,
                   double(peak));
    plot_trace(avg_state.trace_rows, 512);
}

void show_pass_count() {
    set_cursor(1, 1);
    console_printf("% 5d   ", int(avg_settings.pass_count));
    if (++avg_settings.pass_count > pass_count_limit) avg_settings.pass_count = 0;
}

void consider_spectrum() {
    if (spectrum_has_signal(avg_state.raw_spectrum)) {
        for (int k = 0; k < 256; k++) {
            if (avg_loop.group_count == 0) avg_loop.group_sum[k] = float(avg_state.raw_spectrum[k]);
            else avg_loop.group_sum[k] += float(avg_state.raw_spectrum[k]);
        }
        avg_loop.group_count = int16_t(avg_loop.group_count + 1);
        if (avg_loop.group_count >= avg_state.sampl) display_group();
    }
    show_pass_count();
}

void averaging_pass() {
    consider_spectrum();
    fetch_raw_spectrum();
}
