// Cost of text, circles and screen files on the adapter model.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "vornal/ega/circles.h"
#include "vornal/ega/ega_hw.h"
#include "vornal/ega/screen_files.h"
#include "vornal/ega/text.h"
#include "machine_parts.h"

namespace {
// The flag makes this a once-per-program step: the benchmarks here share one machine, and each
// draws over what the earlier ones left on the screen.
void in_mode_10h() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    // Palette loads wait for a retrace per register; let that clock run free.
    assemble_machine({.video_mode = 0x10, .fast_clock = true});
}

void small_char_call(benchmark::State& state) {
    in_mode_10h();
    int16_t c = 33;
    for (auto _ : state) {
        small_char(c, 100, 100, 2);
        // Cycles through the 94 printable characters 33 to 126, so the time is an average over
        // glyphs and not the cost of one shape.
        c = int16_t(c == 126 ? 33 : c + 1);
    }
}
BENCHMARK(small_char_call)->Name("small_char");

void small_char_scaled_call(benchmark::State& state) {
    in_mode_10h();
    int16_t c = 33;
    for (auto _ : state) {
        // range(0) is the scale, 2 or 3, from the Arg calls below.
        small_char_scaled(c, 100, 100, 2, int16_t(state.range(0)));
        c = int16_t(c == 126 ? 33 : c + 1);
    }
}
BENCHMARK(small_char_scaled_call)->Name("small_char_scaled")->Arg(2)->Arg(3)->ArgName("scale");

void large_char_call(benchmark::State& state) {
    in_mode_10h();
    int16_t c = 33;
    for (auto _ : state) {
        large_char(c, 100, 100, 2);
        c = int16_t(c == 126 ? 33 : c + 1);
    }
}
BENCHMARK(large_char_call)->Name("large_char");

void opaque_char_call(benchmark::State& state) {
    in_mode_10h();
    int16_t c = 33;
    for (auto _ : state) {
        large_char_opaque(c, 100, 100, 2, 0);
        c = int16_t(c == 126 ? 33 : c + 1);
    }
}
BENCHMARK(opaque_char_call)->Name("large_char_opaque");

void gprintf_readout(benchmark::State& state) {
    in_mode_10h();
    for (auto _ : state) {
        // Setting the cursor again on each pass keeps the text on the same cells; its cost is part
        // of the measured time.
        set_text_cursor(8, 20, 2, 0);
        gprintf("peak %5d at %7.1f Hz", 12345, 4321.5); // 25 opaque cells
    }
}
BENCHMARK(gprintf_readout)->Name("gprintf 25-character readout");

void circle_100(benchmark::State& state) {
    in_mode_10h();
    // Centre (320, 175) with radius 100 lies wholly inside the 640 x 350 screen, so no part of the
    // circle needs clipping.
    for (auto _ : state) draw_circle(320, 175, 100, 3);
}
BENCHMARK(circle_100)->Name("draw_circle r=100");

void filled_circle_100(benchmark::State& state) {
    in_mode_10h();
    for (auto _ : state) fill_circle(320, 175, 100, 3);
}
BENCHMARK(filled_circle_100)->Name("fill_circle r=100");

void save_and_load(benchmark::State& state) {
    in_mode_10h();
    // A writable array, because mkdtemp replaces the X's in place with the name it picked.
    char dir[] = "/tmp/bench_text_XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // The two calls take different forms of the name: saving gets the full path with .scr, reading
    // gets it without the extension.
    std::string name = std::string(dir) + "/screen";
    std::string path = name + ".scr";
    for (auto _ : state) {
        save_screen_file(path.c_str());
        read_screen_file(name.c_str());
    }
    // The file has to go first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir);
}
BENCHMARK(save_and_load)->Name("save_screen_file + read_screen_file")->Unit(benchmark::kMillisecond);
} // namespace
