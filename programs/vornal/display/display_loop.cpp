// vornal's live mode. One pass is the road of one spectrum: fetch it from the board (which
// then starts on the next one), bring the 256 bars up to date, print the peak.
#include "display/display_loop.h"

#include "pc/keyboard.h"
#include "machine.h"
#include "analyser_state.h"
#include "display/board_access.h"
#include "display/board_protocol.h"
#include "display/frame.h"
#include "display/plot_area.h"
#include "ega/ega_hw.h"
#include "ega/primitives.h"
#include "ega/text.h"

void run_display() {
    for (int16_t& h : analyser_state.bar_heights) h = 0; // draw_frame blanks the screen
    draw_frame();
    machine_live_display("the analyser is running; any key returns to the dialogue");
    uint32_t start = read_ticks();
    int32_t passes = 0;
    board_start();
    while (!key_waiting()) {
        display_pass();
        passes = passes + 1;
    }
    read_whole_key();
    board_stop();
    uint32_t end = read_ticks();
    double seconds = elapsed_seconds(start, end);
    // A key within the first clock tick measures no time at all: the rate is then 0, which
    // the dialogue does not report, rather than a division by zero.
    analyser_state.execution_rate = seconds > 0.0 ? passes / seconds : 0.0;
}

static_assert(plot_bars == result_words, "one bar for every line of the result block");

void display_pass() {
    fetch_spectrum();
    update_bars(analyser_state.spectrum, analyser_state.bar_heights, analyser_state.shift_count,
                plot_left, plot_baseline, plot_bar_step, plot_bars);
    double f = show_peak(analyser_state.spectrum, plot_bars);
    set_text_cursor(10, 32, 2, 0);
    gprintf(" %8.2f Hz ", f);
}

// The bars, kept incrementally in plane 0: per bar and pass one baseline pixel and at most one
// run of the pixels that changed, so the frame in plane 1 is never damaged and never redrawn.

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

// The peak readout: the largest word and the frequency of its line.

// The first of equal maxima wins. When no value exceeds -32767 (every value -32768 or
// -32767) the peak stays at line 0, 0 Hz.
double show_peak(const int16_t* values, int16_t count) {
    int16_t best = -32767;
    int16_t index = 0;
    for (int16_t i = 0; i < count; i++) {
        if (values[i] > best) {
            best = values[i];
            index = i;
        }
    }
    set_text_cursor(300, 32, 2, 0);
    gprintf("%05d", best);
    return index * analyser_state.resolution;
}
