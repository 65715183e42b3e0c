// The analyser screen, drawn once per display run. Everything here is colour 2 (plane 1), so
// the bars, which live in plane 0 alone, can be drawn and erased over it without damage.
#include "display/frame.h"

#include "analyser_state.h"
#include "ega/ega_hw.h"
#include "ega/primitives.h"
#include "ega/text.h"

void draw_frame() {
    set_video_mode(0x10);
    set_analyser_palette();
    clear_screen(0);
    draw_rectangle(0, 0, 639, 349, 2);
    draw_signature(604, 346, 2);
    draw_amplitude_scale();
    draw_frequency_axis();
    set_text_cursor(78, 15, 2, -1);
    gprintf("Spectrum Analyser - sample rate %.3f Hertz (%.3f Hz res)",
            analyser_state.actual_sample_rate, analyser_state.resolution);
    set_text_cursor(550, 32, 2, -1);
    gprintf(analyser_state.log_display != 0 ? "log" : "lin");
    set_text_cursor(12, 345, 2, -1);
    gprintf_small("press any key to return to menu ...");
}

// Black background, green bars, red frame, and yellow where a bar crosses the frame's lines
// (planes 0 and 1). Every call waits for a retrace: 23 in all.
void set_analyser_palette() {
    for (int16_t i = 0; i < 16; i++) set_palette_rgb(i, 3, 3, 3);
    set_palette_rgb(0, 0, 0, 0);
    set_palette_rgb(1, 0, 3, 0);
    set_palette_rgb(2, 3, 0, 0);
    set_palette_rgb(4, 0, 0, 3);
    set_palette_rgb(8, 2, 0, 3);
    set_palette_rgb(3, 3, 3, 0);
    set_palette_rgb(15, 3, 3, 3);
}
