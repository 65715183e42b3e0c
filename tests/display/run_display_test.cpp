// run_display in process, on the machine as vornal starts it: the board loaded with the
// generated program, keys from the key script, the board in fast pace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "vornal/analyser_state.h"
#include "vornal/control/code_loader.h"
#include "vornal/display/board_access.h"
#include "vornal/display/display_loop.h"
#include "host/start/entry/machine_start.h"
#include "machine.h"
#include "pc/screen.h"
#include "run_folder.h"

namespace {

// Three passes, then a key; then a key already waiting when the next run starts.
void start_vornal_machine() {
    setenv("PC_DISPLAY", "none", 1);
    setenv("DSPBOARD_PACE", "fast", 1);
    setenv("PC_KEYS", "x@3,y", 1);
    unsetenv("PC_SNAPSHOTS");
    unsetenv("DSPBOARD");
    unsetenv("DSPBOARD_INPUT");
    scratch_folder folder;
    prepare_run_folder(folder.path(), "vornal");
    folder.enter();
    machine_start("vornal");
    analyser_state.membase = 0xD000;
    analyser_state.iobase = 0x300;
    analyser_state.clock = 25e6;
    analyser_state.shift_count = 1;
    analyser_state.actual_sample_rate = set_sample_rate(5000.0);
    analyser_state.resolution = analyser_state.actual_sample_rate / 512.0;
    analyser_state.grid_spacing = 200;
    load_code_file();
}

// A run of a few passes in fast pace usually ends within the clock tick it began in: its
// rate is then 0, never the infinity of a division by zero. If a tick did pass, the rate is
// three passes over a whole number of ticks.
TEST(RunDisplay, rate_and_bars_of_a_short_run_and_of_an_empty_one) {
    start_vornal_machine();
    run_display();
    double rate = analyser_state.execution_rate;
    ASSERT_TRUE(std::isfinite(rate)) << rate;
    if (rate != 0.0) {
        double ticks = 3.0 / rate / (54.92540954 / 1000.0);
        EXPECT_NEAR(ticks, std::round(ticks), 1e-6) << rate;
    }
    EXPECT_EQ(screen_mode(), 0x10); // the caller returns to text mode
    bool any_bar = false;
    for (int16_t h : analyser_state.bar_heights) any_bar = any_bar || h > 0;
    EXPECT_TRUE(any_bar) << "the demonstration input shows bars after three passes";

    // The key is already waiting: no pass, every bar cleared, a rate of 0.
    for (int16_t& h : analyser_state.bar_heights) h = 77;
    run_display();
    EXPECT_EQ(analyser_state.execution_rate, 0.0);
    for (int16_t h : analyser_state.bar_heights) ASSERT_EQ(h, 0);
}

} // namespace
