// vornal's live mode. One pass is the road of one spectrum: fetch it from the board (which
// then starts on the next one), bring the 256 bars up to date, print the peak.
#include "display/display_loop.h"

#include "control/analyser_state.h"
#include "display/board_access.h"
#include "display/frame.h"
#include "ega/text.h"
#include "pc/keyboard.h"

void run_display() {
    for (int16_t& h : analyser_state.bar_heights) h = 0; // draw_frame blanks the screen
    draw_frame();
    uint32_t start = read_ticks();
    int32_t passes = 0;
    board_start();
    while (!key_waiting()) {
        display_pass();
        passes = passes + 1;
    }
    read_key();
    board_stop();
    uint32_t end = read_ticks();
    double seconds = elapsed_seconds(start, end);
    // A key within the first clock tick measures no time at all: the rate is then 0, which
    // the dialogue does not report, rather than a division by zero.
    analyser_state.execution_rate = seconds > 0.0 ? passes / seconds : 0.0;
}

void display_pass() {
    fetch_spectrum();
    update_bars(analyser_state.spectrum, analyser_state.bar_heights, analyser_state.shift_count,
                64, 300, 2, 256);
    double f = show_peak(analyser_state.spectrum, 256);
    set_text_cursor(10, 32, 2, 0);
    gprintf(" %8.2f Hz ", f);
}
