// Cost of the graphics library on the adapter model, in nanoseconds per call.
#include <benchmark/benchmark.h>

#include "vornal/ega/ega_hw.h"
#include "vornal/ega/primitives.h"
#include "machine_parts.h"
#include "pc/bus.h"
#include "pc/ega_state.h"
#include "pc/screen.h"

namespace {
// Runs once per program; the benchmarks share the machine, so register values and pixels left by
// one are there for the next.
void in_mode_10h() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    assemble_machine({.video_mode = 0x10});
}

void set_pixel_call(benchmark::State& state) {
    in_mode_10h();
    int16_t x = 0, y = 0;
    for (auto _ : state) {
        set_pixel(x, y, 5);
        // Steps of 7 and 3 move the pixel to another bit position and row on each call, so the
        // cost is not that of one repeated address.
        x = int16_t((x + 7) % 640);
        y = int16_t((y + 3) % 350);
    }
}
BENCHMARK(set_pixel_call)->Name("set_pixel");

void line_639(benchmark::State& state) {
    in_mode_10h();
    int16_t y = 0;
    for (auto _ : state) {
        // The slope changes with y, from falling 349 rows at y = 0 through nearly flat at 175 to
        // rising 349, but x always spans more, so each line has 639 pixels.
        draw_line(0, y, 638, int16_t(349 - y), 9); // 639 pixels, x the major axis
        y = int16_t((y + 1) % 350);
    }
}
BENCHMARK(line_639)->Name("draw_line 639 pixels");

void vertical_or_run(benchmark::State& state) {
    in_mode_10h();
    int16_t x = 0;
    for (auto _ : state) {
        // Starts in the bottom row, 349, at 80 bytes a row. For x = 10 the byte is 27920 + 1 and
        // the mask 0x80 >> 2 = 0x20.
        or_column_run(0xA000, uint16_t(80 * 349 + (x >> 3)), 0x80 >> (x & 7), 255);
        x = int16_t((x + 1) % 640);
    }
}
BENCHMARK(vertical_or_run)->Name("or_column_run 255 lines");

void full_fill_box(benchmark::State& state) {
    in_mode_10h();
    int16_t colour = 0;
    // A new colour on each pass means the fill always changes the screen.
    for (auto _ : state) fill_box(0, 0, 639, 349, colour = int16_t((colour + 1) & 15));
}
BENCHMARK(full_fill_box)->Name("fill_box full screen");

void clear_screen_call(benchmark::State& state) {
    in_mode_10h();
    int16_t colour = 0;
    for (auto _ : state) clear_screen(colour = int16_t((colour + 1) & 15));
}
BENCHMARK(clear_screen_call)->Name("clear_screen");

void port_write(benchmark::State& state) {
    in_mode_10h();
    uint8_t v = 0;
    for (auto _ : state) {
        outp(ega_port_graphics_data, v++);
        benchmark::ClobberMemory();
    }
    // The loop leaves its last count in the selected graphics register; a full bit mask is set
    // again for the benchmarks that follow.
    write_graphics_reg(ega_gc_bit_mask, 0xFF);
}
BENCHMARK(port_write)->Name("outp 3CFh");

void latched_rmw(benchmark::State& state) {
    in_mode_10h();
    uint16_t offset = 0;
    for (auto _ : state) {
        // The read loads the adapter's latches before the write uses them. Offsets wrap at 28000 =
        // 80 * 350, the bytes of the visible screen.
        pokeb(0xA000, offset, uint8_t(peekb(0xA000, offset) + 1));
        offset = uint16_t((offset + 1) % 28000);
    }
}
BENCHMARK(latched_rmw)->Name("display byte read-modify-write");
void picture(benchmark::State& state) {
    in_mode_10h();
    // Static, as 224000 pixels of four bytes are a heavy load for the stack.
    static uint32_t rgb[640 * 350];
    for (auto _ : state) {
        screen_picture(rgb);
        benchmark::DoNotOptimize(rgb);
    }
}
BENCHMARK(picture)->Name("screen_picture mode 10h");
} // namespace
