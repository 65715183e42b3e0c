// The work of one displayed spectrum and its parts: normalise and average a group (with
// its status line), smooth a reference, plot a 512-column trace into the adapter's CGA
// memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "avgspec/averaging.h"
#include "avgspec/avg_state.h"
#include "avgspec/reference.h"
#include "avgspec/trace_plot.h"
#include "machine_parts.h"

namespace {

void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    // The trace and the status line land in the display adapter's CGA memory, as in a run.
    assemble_machine({.video_mode = 6});
    avg_state_start();
    avg_state.rate = 5000.0f;
    avg_state.sampl = 1;
    for (int k = 0; k < 256; k++) {
        avg_state.raw_spectrum[k] = int16_t(100 + (k * 37) % 400);
        avg_state.reference[k] = k >= 31 ? 0.1f : 0.0f;
    }
}

void BM_consider_spectrum_displayed(benchmark::State& state) {
    set_up();
    for (auto _ : state) {
        consider_spectrum(); // sampl 1: every pass displays a group
        benchmark::DoNotOptimize(avg_state.trace_rows[200]);
    }
}
BENCHMARK(BM_consider_spectrum_displayed);

void BM_plot_trace(benchmark::State& state) {
    set_up();
    int16_t rows[2][512];
    for (int c = 0; c < 512; c++) {
        rows[0][c] = int16_t(20 + (c * 7) % 160);
        rows[1][c] = int16_t(20 + (c * 11) % 160);
    }
    int which = 0;
    for (auto _ : state) {
        plot_trace(rows[which], 512);
        which ^= 1;
    }
}
BENCHMARK(BM_plot_trace);

void BM_smooth_reference(benchmark::State& state) {
    set_up();
    float summed[256];
    for (int k = 0; k < 256; k++) summed[k] = float((k * 53) % 700);
    for (auto _ : state) {
        std::memcpy(avg_state.reference, summed, sizeof summed);
        benchmark::DoNotOptimize(smooth_reference());
    }
}
BENCHMARK(BM_smooth_reference);

} // namespace

// The status lines that the analyser prints go to /dev/null; the report to the real output.
int main(int argc, char** argv) {
    int report = dup(STDOUT_FILENO);
    if (!std::freopen("/dev/null", "w", stdout)) std::perror("/dev/null");
    std::ofstream out("/proc/self/fd/" + std::to_string(report));
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
