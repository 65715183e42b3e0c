// The frequency axis: a vertical grid line every grid_spacing Hz from 0 to half the sample
// rate, each labelled with its frequency in digits stacked downward.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "analyser_state.h"
#include "display/frame.h"
#include "display/plot_area.h"
#include "ega/primitives.h"
#include "ega/text.h"

// Every bin spans plot_bar_step columns, so half the sample rate lands on plot_right. A result
// that would not fit a screen coordinate (no resolution yet, absurd frequencies) is held to the
// 16-bit range; the primitives skip what falls off the screen.
int16_t freq_to_x(double f) {
    double columns = std::trunc(f / analyser_state.resolution * plot_bar_step);
    if (std::isnan(columns)) columns = 0.0;
    if (columns < -32768.0 - plot_left) columns = -32768.0 - plot_left;
    if (columns > 32767.0 - plot_left) columns = 32767.0 - plot_left;
    return int16_t(plot_left + int32_t(columns));
}

// f runs in 32 bits, so a spacing near 32767 simply ends the loop at the first f above top.
// A spacing of 0 or below would never advance: the axis then has its 0 Hz line alone, as for
// a spacing wider than the range. Labels are 16-bit, so top is held to 32767.
void draw_frequency_axis() {
    double half = std::trunc(analyser_state.actual_sample_rate / 2.0);
    if (!(half >= -1.0)) half = -1.0; // also NaN: no line at all
    if (half > 32767.0) half = 32767.0;
    int32_t top = int32_t(half);
    int32_t g = analyser_state.grid_spacing;
    for (int32_t f = 0; f <= top; f += g) {
        int16_t x = freq_to_x(double(f));
        draw_line(x, plot_top, x, plot_baseline, 2);
        draw_vertical_number(int16_t(f), x, 312, 2);
        if (g <= 0) break;
    }
}

void draw_vertical_number(int16_t n, int16_t x, int16_t y, int16_t colour) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(n));
    for (int16_t i = 0; digits[i] != 0; i++)
        small_char(digits[i], int16_t(x - 2), int16_t(y + 8 * i), colour);
}
