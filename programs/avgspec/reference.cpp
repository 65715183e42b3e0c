#include "reference.h"

#include "avg_state.h"
#include "board_access.h"
#include "screen_control.h"
#include "trace_plot.h"
#include "pc/console.h"

void add_to_reference() {
    for (int k = 0; k < 256; k++) avg_state.reference[k] += float(avg_state.raw_spectrum[k]);
}

reference_peak smooth_reference() {
    float* ref = avg_state.reference;
    reference_peak peak{-999.0f, 128};
    // In place in one pass: the sum of lines k..k+6 is formed at step k, before any of them
    // is overwritten, and written into line k + 3 three steps later. The sums waiting for
    // their line ride in a delay line of three values.
    float delay[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k <= 248; k++) {
        float smoothed = 0.0f;
        if (k >= 3) smoothed = float(double(delay[k % 3]) / 7.0);
        if (k <= 245) { // the last sum is that of line 248
            float sum = 0.0f;
            for (int i = k; i <= k + 6; i++) sum += ref[i];
            delay[k % 3] = sum;
        }
        ref[k] = smoothed;
        if (smoothed > peak.value) {
            peak.value = smoothed;
            peak.line = int16_t(k);
        }
    }
    for (int k = 0; k <= 5; k++) ref[k] = 0.0f;
    for (int k = 251; k <= 255; k++) ref[k] = 0.0f;
    return peak;
}

void reference_rows_and_factors(float peak) {
    float* ref = avg_state.reference;
    for (int m = 0; m < 256; m++) {
        float r = ref[m];
        avg_state.trace_rows[2 * m] = truncate_to_int16(180.0f - (r / peak) * 100.0f);
        if (double(r) > double(peak) / 50.0 && m >= 31) ref[m] = peak / r;
        else ref[m] = 0.0f;
    }
    fill_trace_midpoints(avg_state.trace_rows);
}

void show_reference(reference_peak peak) {
    ansi_graphics_mode();
    plot_trace(avg_state.trace_rows, 512);
    set_cursor(24, 1);
    console_printf("Rate = %7.2f Hz                          freq=% 7.1f amp=% 8.1f  ",
                   double(avg_state.rate), double(float(peak.line) * avg_state.rate) / 512.0,
                   double(peak.value));
}

bool record_reference(int16_t n) {
    start_strobe();
    for (int16_t i = 0; i < n; i++) {
        set_cursor(4, 1);
        console_printf("% 5d  ", i);
        fetch_raw_spectrum();
        add_to_reference();
    }
    reference_peak peak = smooth_reference();
    if (!(peak.value > 0.0f)) return false;
    reference_rows_and_factors(peak.value);
    show_reference(peak);
    return true;
}
