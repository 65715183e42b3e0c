// Draws a demonstration screen with the graphics library (lines, boxes, column runs, the
// palette) and leaves it, so that the machine writes it as a PNG into PC_SNAPSHOTS (the
// current folder when that is not set). Says where the picture went.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ega/ega_hw.h"
#include "ega/primitives.h"
#include "machine.h"
#include "machine_start.h"

namespace {
void draw_palette_strip() {
    for (int16_t i = 0; i < 16; ++i) {
        int16_t x = int16_t(22 + 37 * i);
        fill_box(x, 304, int16_t(x + 32), 334, i);
        draw_rectangle(int16_t(x - 1), 303, int16_t(x + 33), 335, 15);
    }
}

void draw_line_fan() {
    // Lines in every direction from the centre of the left panel, one colour each.
    const int16_t cx = 160, cy = 150;
    for (int i = 0; i < 48; ++i) {
        double a = i * 2 * M_PI / 48;
        auto x = int16_t(cx + std::lround(130 * std::cos(a)));
        auto y = int16_t(cy + std::lround(120 * std::sin(a)));
        draw_line(cx, cy, x, y, int16_t(9 + i % 7));
    }
    for (int16_t r = 0; r < 6; ++r)
        draw_rectangle(int16_t(cx - 20 - 8 * r), int16_t(cy - 15 - 6 * r), int16_t(cx + 20 + 8 * r),
                       int16_t(cy + 15 + 6 * r), int16_t(15 - r));
}

void draw_bar_panel() {
    // The analyser's idiom: a grid in colour 2, bars in plane 0 alone on top of it, so that a
    // bar pixel over a grid pixel shows colour 3.
    const int16_t left = 330, right = 619, top = 20, bottom = 279;
    fill_box(left, top, right, bottom, 0);
    for (int16_t y = top; y <= bottom; y = int16_t(y + 26)) draw_line(left, y, right, y, 2);
    for (int16_t x = left; x <= right; x = int16_t(x + 32)) draw_line(x, top, x, bottom, 2);
    draw_rectangle(left, top, right, bottom, 2);
    for (int16_t x = int16_t(left + 2); x < right - 1; ++x) {
        double f = (x - left) / double(right - left);
        double level = 0.15 + 0.8 * std::exp(-std::pow((f - 0.3) / 0.05, 2)) +
                       0.45 * std::exp(-std::pow((f - 0.7) / 0.08, 2)) + 0.05 * std::sin(90 * f);
        auto height = int16_t(std::lround(std::fmin(level, 0.98) * (bottom - top - 2)));
        or_column_run(ega_segment, uint16_t(row_offset[bottom - 1] + (x >> 3)),
                      pixel_bit[x & 7], height);
    }
}
} // namespace

int main() {
    if (!std::getenv("PC_SNAPSHOTS")) setenv("PC_SNAPSHOTS", ".", 1);
    machine_start("ega_demo");

    set_video_mode(0x10);
    set_palette_rgb(1, 1, 3, 1); // bars: light green
    set_palette_rgb(2, 1, 1, 2); // grid: slate blue
    set_palette_rgb(3, 3, 3, 1); // bar over grid: pale yellow
    clear_screen(0);
    draw_rectangle(0, 0, 639, 349, 7);
    draw_rectangle(2, 2, 637, 347, 8);
    draw_line_fan();
    draw_bar_panel();
    draw_palette_strip();
    for (int16_t i = 0; i < 16; ++i) set_pixel(int16_t(22 + 37 * i + 16), 296, i);

    set_video_mode(3); // leaving the graphics screen writes its picture
    const std::string& path = snapshot_last_path();
    if (path.empty()) {
        std::fprintf(stderr, "ega_demo: the demonstration screen could not be written\n");
        return 1;
    }
    std::printf("Demonstration screen written to %s\n", path.c_str());
    return 0;
}
