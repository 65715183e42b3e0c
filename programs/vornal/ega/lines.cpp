// Straight lines (integer Bresenham) and rectangle outlines.
#include "ega/ega_hw.h"
#include "ega/ega_ports.h"
#include "ega/primitives.h"

namespace {
// The stepping values live in static storage, as eight 16-bit words.
int16_t diagonal_x, diagonal_y; // the diagonal step
int16_t straight_x, straight_y; // the straight step, along the major axis
int16_t major_length, minor_length;
int16_t straight_increment, diagonal_increment; // added to the decision on each step
} // namespace

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    graphics_out(gc_data_rotate, 0);
    graphics_out(gc_set_reset, uint8_t(colour & 0x0F));
    graphics_out(gc_enable_set_reset, 0x0F);

    int16_t sy = 1, dy = int16_t(y2 - y1);
    if (dy < 0) {
        sy = -1;
        dy = int16_t(-dy);
    }
    int16_t sx = 1, dx = int16_t(x2 - x1);
    if (dx < 0) {
        sx = -1;
        dx = int16_t(-dx);
    }
    diagonal_x = sx;
    diagonal_y = sy;
    if (dx >= dy) { // x is the major axis, also when dx = dy
        major_length = dx;
        minor_length = dy;
        straight_x = sx;
        straight_y = 0;
    } else {
        major_length = dy;
        minor_length = dx;
        straight_x = 0;
        straight_y = sy;
    }
    straight_increment = int16_t(2 * minor_length);
    int16_t decision = int16_t(2 * minor_length - major_length);
    diagonal_increment = int16_t(2 * minor_length - 2 * major_length);

    int16_t x = x1, y = y1;
    for (int32_t n = 0; n <= major_length; ++n) {
        plot_point(x, y);
        if (decision < 0) {
            x = int16_t(x + straight_x);
            y = int16_t(y + straight_y);
            decision = int16_t(decision + straight_increment);
        } else { // ties step diagonally
            x = int16_t(x + diagonal_x);
            y = int16_t(y + diagonal_y);
            decision = int16_t(decision + diagonal_increment);
        }
    }

    graphics_out(gc_set_reset, 0);
    graphics_out(gc_enable_set_reset, 0);
    graphics_out(gc_bit_mask, 0xFF);
}

void draw_rectangle(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    draw_line(x1, y1, x2, y1, colour);
    draw_line(x2, y1, x2, y2, colour);
    draw_line(x2, y2, x1, y2, colour);
    draw_line(x1, y2, x1, y1, colour);
}
