#include "control/dialogue.h"

#include "analyser_state.h"
#include "control/answers.h"
#include "control/code_loader.h"
#include "control/console.h"
#include "display/board_access.h"
#include "display/display_loop.h"
#include "ega/ega_hw.h"

void wait_seconds(double seconds) {
    double n = seconds * 60.0; // truncated toward zero
    // Written as a negation so that NaN returns here too. Half a second gives n = 30 retraces.
    if (!(n >= 1.0)) return;
    long count = n < 1e7 ? static_cast<long>(n) : 10000000L; // a bound on a silly argument
    for (long i = 0; i < count; i++) wait_retrace();
}

void settings_dialogue() {
    analyser_record& a = analyser_state;
    if (a.execution_rate > 0)
        console_print("\nexecution rate was %.1f passes per second\n", a.execution_rate);
    board_stop();
    console_print("\npress Ctrl C to exit to dos ...\n");

    // Each answer is stored first, so a rejected value is the default shown when asked again.
    const char* rate_prompt = "enter sample rate in Hz (160-40000)";
    a.sample_rate = ask_real(rate_prompt, a.sample_rate);
    while (a.sample_rate < 160.0 || a.sample_rate > 40000.0)
        a.sample_rate = ask_real(rate_prompt, a.sample_rate);

    a.log_display = ask_int("log display (1/0)", a.log_display);

    if (a.log_display == 0) {
        const char* shift_prompt = "enter shift count (0-7)";
        a.shift_count = ask_int(shift_prompt, a.shift_count);
        while (a.shift_count < 0 || a.shift_count > 7)
            a.shift_count = ask_int(shift_prompt, a.shift_count);
    }

    // The timer divides by whole numbers, so the resolution is taken from the rate really
    // obtained, not from the one asked for.
    a.actual_sample_rate = set_sample_rate(a.sample_rate);
    a.resolution = a.actual_sample_rate / 512.0;
    console_print("\nactual sample rate will be %f Hz, resolution %.3f Hz\n", a.actual_sample_rate,
                  a.resolution);

    // The frequency grid steps by the spacing, so it must be at least 1 Hz.
    const char* grid_prompt = "enter grid spacing in Hertz";
    a.grid_spacing = ask_int(grid_prompt, default_grid_spacing(a.actual_sample_rate));
    while (a.grid_spacing <= 0) a.grid_spacing = ask_int(grid_prompt, a.grid_spacing);

    wait_seconds(0.5);

    if (a.code_loaded == 0) {
        load_code_file();
        a.code_loaded = 1;
    }

    wait_first_spectrum();
    run_display();
    // Back to text mode for the questions of the next round.
    set_video_mode(3);
}

int16_t default_grid_spacing(double actual_sample_rate) {
    struct step {
        double above;
        int16_t spacing;
    };
    static const step steps[] = {{20000, 2000}, {10000, 1000}, {5000, 500}, {2000, 200},
                                 {1000, 100},   {500, 50},     {200, 20}};
    // The limits fall, so the first match is the largest; exactly 5000 Hz is not above 5000 and
    // gets 200.
    for (const step& s : steps)
        if (actual_sample_rate > s.above) return s.spacing;
    return 10;
}

void wait_first_spectrum() {
    board_start();
    wait_board_ready();
    board_stop();
}
