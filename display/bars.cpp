// The bars, kept incrementally in plane 0: per bar and pass one baseline pixel and at most one
// run of the pixels that changed, so the frame in plane 1 is never damaged and never redrawn.
#include "control/analyser_state.h"
#include "display/display_loop.h"
#include "display/frame.h"
#include "ega/ega_hw.h"
#include "ega/primitives.h"

// The shift is held to 0..15: the dialogue keeps it to 0..7, and a wider one would be an
// undefined shift of the word; from 15 on every positive word is 0 pixels anyway.
void update_bars(const int16_t* values, int16_t* heights, int16_t shift, int16_t x0,
                 int16_t base_y, int16_t step, int16_t count) {
    if (shift < 0) shift = 0;
    if (shift > 15) shift = 15;
    bool log_scale = analyser_state.log_display != 0;
    for (int16_t k = 0; k < count; k++) {
        int16_t x = int16_t(x0 + step * k);
        int16_t v = values[k];
        set_pixel(x, base_y, 1);
        int16_t h = log_scale ? log_lookup(v) : int16_t(v >> shift);
        if (h < 0) h = 0;
        if (h > 255) h = 255;
        int16_t old = heights[k];
        heights[k] = h;
        int16_t d = int16_t(old - h);
        if (d > 0)
            erase_bar_run(x, int16_t(base_y - h - 1), d);
        else if (d < 0)
            draw_bar_run(x, int16_t(base_y - old - 1), int16_t(-d));
    }
}

// Runs go upward from row y; the byte of (x, y) in plane 0 and the pixel's bit in it.
void draw_bar_run(int16_t x, int16_t y, int16_t length) {
    or_column_run(ega_segment, uint16_t(bytes_per_line * y + (x >> 3)),
                  int16_t(0x80 >> (x & 7)), length);
}

void erase_bar_run(int16_t x, int16_t y, int16_t length) {
    and_column_run(ega_segment, uint16_t(bytes_per_line * y + (x >> 3)),
                   int16_t(uint8_t(~(0x80 >> (x & 7)))), length);
}
