// The amplitude scale: horizontal lines across the plot area with the level in the left
// margin and the spectrum word it stands for in the right margin.
#include <cmath>
#include <cstdint>

#include "analyser_state.h"
#include "display/frame.h"
#include "display/plot_area.h"
#include "ega/primitives.h"
#include "ega/text.h"

void draw_amplitude_scale() {
    if (analyser_state.log_display != 0)
        draw_log_scale();
    else
        draw_lin_scale();
}

// A line every 5 dB from 0 down to -40 dB below a full-scale word, placed by log_lookup so
// that the lines and the bars always agree.
void draw_log_scale() {
    for (double db = 0.0; db >= -40.0; db -= 5.0) {
        int16_t v = int16_t(std::trunc(32767.0 * std::pow(10.0, db / 10.0)));
        int16_t y = int16_t(plot_baseline - log_lookup(v));
        draw_line(plot_left, y, plot_right, y, 2);
        set_text_cursor(39, int16_t(y + 3), 2, -1);
        gprintf_small("%3.0f", db);
        set_text_cursor(581, int16_t(y + 3), 2, -1);
        gprintf_small("%d", v);
    }
}

// Eleven lines from the top of the plot area (1.0) to the baseline (0.0). y and the label
// accumulate their steps (25.6 rows) in double, which puts the sixth line on row 171. The
// shift is held to 0..15 as in the bar update, so the values in the margin stay within 32 bits.
void draw_lin_scale() {
    int16_t shift = analyser_state.shift_count;
    if (shift < 0) shift = 0;
    if (shift > 15) shift = 15;
    double full = 32767.0 / std::pow(2.0, 7 - shift);
    int32_t v = int32_t(std::trunc(full));
    int32_t step = int32_t(std::trunc(full * 0.1));
    double y = plot_top;
    double label = 1.0;
    do {
        int16_t r = int16_t(std::trunc(y));
        draw_line(plot_left, r, plot_right, r, 2);
        set_text_cursor(39, int16_t(r + 3), 2, -1);
        gprintf_small("%3.1f", label);
        set_text_cursor(581, int16_t(r + 3), 2, -1);
        gprintf_small("%d", static_cast<int>(v));
        y = y + plot_height / 10.0;
        v = v - step;
        label = label - 0.1;
    } while (!(y > plot_baseline));
}
