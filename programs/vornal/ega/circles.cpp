// Circle outlines and filled circles by integer midpoint stepping over one octant, mirrored
// eight ways. The radius counts in pixels on both axes (no aspect correction).
#include "ega/circles.h"

#include "ega/primitives.h"

namespace {

// Set at the start of every circle call and read by its per-step routine.
int16_t circle_cx;
int16_t circle_cy;
int16_t circle_colour;

using circle_step = void (*)(int16_t x, int16_t y);

void step_circle(int16_t cx, int16_t cy, int16_t r, int16_t colour, circle_step step) {
    circle_cx = cx;
    circle_cy = cy;
    circle_colour = colour;
    int16_t x = 0;
    int16_t y = r;
    int16_t d = int16_t(3 - 2 * r);
    int16_t e = 6; // 4x + 6
    if (y > 0) {
        do {
            step(x, y);
            if (d < 0) {
                d = int16_t(d + e);
            } else {
                d = int16_t(d + 4 * (x - y) + 10);
                y = int16_t(y - 1);
            }
            e = int16_t(e + 4);
            x = int16_t(x + 1);
        } while (x < y);
    }
    if (x == y) step(x, y); // the 45-degree points (and r = 0)
}

int16_t at(int16_t base, int16_t offset) { return int16_t(base + offset); }
int16_t off(int16_t base, int16_t offset) { return int16_t(base - offset); }

} // namespace

void circle_points(int16_t x, int16_t y) {
    const int16_t cx = circle_cx, cy = circle_cy, c = circle_colour;
    set_pixel(at(cx, x), at(cy, y), c);
    set_pixel(at(cx, y), at(cy, x), c);
    set_pixel(at(cx, y), off(cy, x), c);
    set_pixel(at(cx, x), off(cy, y), c);
    set_pixel(off(cx, x), off(cy, y), c);
    set_pixel(off(cx, y), off(cy, x), c);
    set_pixel(off(cx, y), at(cy, x), c);
    set_pixel(off(cx, x), at(cy, y), c);
}

void circle_spans(int16_t x, int16_t y) {
    const int16_t cx = circle_cx, cy = circle_cy, c = circle_colour;
    draw_line(off(cx, x), at(cy, y), at(cx, x), at(cy, y), c);
    draw_line(off(cx, x), off(cy, y), at(cx, x), off(cy, y), c);
    draw_line(off(cx, y), at(cy, x), at(cx, y), at(cy, x), c);
    draw_line(off(cx, y), off(cy, x), at(cx, y), off(cy, x), c);
}

void draw_circle(int16_t cx, int16_t cy, int16_t r, int16_t colour) {
    step_circle(cx, cy, r, colour, circle_points);
}

void fill_circle(int16_t cx, int16_t cy, int16_t r, int16_t colour) {
    step_circle(cx, cy, r, colour, circle_spans);
}
