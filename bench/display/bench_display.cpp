// vornal's display passes without a window, the board in fast pace: whole passes per second,
// and how a pass divides between fetching the spectrum, the bar update and the readouts.
// The board analyses the demonstration input, so the bars move as they do on the real
// screen; the program image is the generated fft512.hex.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "vornal/analyser_state.h"
#include "vornal/control/code_loader.h"
#include "vornal/display/board_access.h"
#include "vornal/display/display_loop.h"
#include "vornal/display/frame.h"
#include "vornal/ega/text.h"
#include "host/start/entry/machine_start.h"
#include "machine.h"

namespace fs = std::filesystem;

namespace {

// Once per program: the machine, a run folder holding the program image, the board loaded
// and started, and the analyser screen drawn, as the dialogue leaves it for run_display.
void start_analyser(bool log_display) {
    static bool started = false;
    if (!started) {
        started = true;
        setenv("PC_DISPLAY", "none", 1);
        setenv("DSPBOARD_PACE", "fast", 1);
        unsetenv("PC_SNAPSHOTS");
        unsetenv("PC_KEYS");
        char folder[] = "/tmp/bench-display-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        fs::copy_file(std::string(VORNAL_FIRMWARE_DIR) + "/fft512.hex",
                      std::string(folder) + "/fft512.hex");
        if (chdir(folder) != 0) std::abort();
        machine_start("vornal");
        analyser_state.membase = 0xD000;
        analyser_state.iobase = 0x300;
        analyser_state.clock = 25e6;
        analyser_state.shift_count = 1;
        analyser_state.actual_sample_rate = set_sample_rate(5000.0);
        analyser_state.resolution = analyser_state.actual_sample_rate / 512.0;
        analyser_state.grid_spacing = 200;
        load_code_file();
        fs::remove_all(folder);
    }
    analyser_state.log_display = log_display ? 1 : 0;
    for (int16_t& h : analyser_state.bar_heights) h = 0;
    draw_frame();
    board_start();
}

void whole_pass(benchmark::State& state) {
    start_analyser(state.range(0) != 0);
    for (auto _ : state) display_pass();
    state.SetItemsProcessed(state.iterations()); // passes per second
}
BENCHMARK(whole_pass)->Arg(0)->Arg(1)->ArgName("log");

void fetch(benchmark::State& state) {
    start_analyser(false);
    for (auto _ : state) fetch_spectrum();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fetch);

// The bar update on a rolling set of real spectra, so each bar moves by what it moves live.
void bars(benchmark::State& state) {
    start_analyser(state.range(0) != 0);
    constexpr int kept = 64;
    static int16_t spectra[kept][256];
    for (auto& s : spectra) {
        fetch_spectrum();
        std::copy(std::begin(analyser_state.spectrum), std::end(analyser_state.spectrum), s);
    }
    int n = 0;
    for (auto _ : state) {
        update_bars(spectra[n], analyser_state.bar_heights, analyser_state.shift_count, 64, 300,
                    2, 256);
        n = (n + 1) % kept;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bars)->Arg(0)->Arg(1)->ArgName("log");

// An unchanged spectrum: each bar costs its baseline pixel alone.
void bars_unchanged(benchmark::State& state) {
    start_analyser(false);
    fetch_spectrum();
    update_bars(analyser_state.spectrum, analyser_state.bar_heights, 1, 64, 300, 2, 256);
    for (auto _ : state)
        update_bars(analyser_state.spectrum, analyser_state.bar_heights, 1, 64, 300, 2, 256);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bars_unchanged);

// Both readouts: the peak search with its value, and the frequency.
void readouts(benchmark::State& state) {
    start_analyser(false);
    fetch_spectrum();
    for (auto _ : state) {
        double f = show_peak(analyser_state.spectrum, 256);
        set_text_cursor(10, 32, 2, 0);
        gprintf(" %8.2f Hz ", f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(readouts);

void frame(benchmark::State& state) {
    start_analyser(false);
    for (auto _ : state) draw_frame();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(frame)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
