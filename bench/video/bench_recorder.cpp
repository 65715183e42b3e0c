// Cost of the recorder's encoders for one frame of 1/60 s, on screens like an analyser's: a
// readout that changes among a few values (most frames an own H.264 frame, or a kept FFV1
// packet), and bars that move all over the screen (every frame encoded in full).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/monitor/record/video_library.h"

namespace {
// Pictures are stored row by row, so the pixel at column x of row y is element y * w + x.
constexpr int w = video_picture_width, h = video_picture_height;
using picture = std::vector<uint32_t>;

picture plain() {
    picture p(size_t(w) * size_t(h), 0x000000);
    for (int x = 0; x < w; ++x) p[size_t(h - 40) * w + size_t(x)] = 0x5555FF; // a baseline
    return p;
}

// Pictures that differ in a readout of 40 x 14 pixels, in turn.
std::vector<picture> readouts() {
    std::vector<picture> all;
    for (int n = 0; n < 6; ++n) {
        picture p = plain();
        // Each pixel takes bit n of x * 7 + y * 3, so the six pictures differ only inside this
        // rectangle. At x = 64, y = 300 the sum is 1348, whose low six bits are 000100: that pixel
        // is white in picture 2 and black in the others.
        for (int y = 300; y < 314; ++y)
            for (int x = 64; x < 104; ++x)
                if (((x * 7 + y * 3) >> n) & 1) p[size_t(y) * w + size_t(x)] = 0xFFFFFF;
        all.push_back(p);
    }
    return all;
}

// Pictures of 256 bars of other heights each, more of them than the .mkv keeps.
std::vector<picture> moving_bars() {
    std::vector<picture> all;
    uint32_t seed = 12345;
    for (int n = 0; n < 16; ++n) {
        picture p = plain();
        for (int bar = 0; bar < 256; ++bar) {
            // The unsigned product wraps at 32 bits. The fixed start gives the same pictures on
            // every run, and the seed runs on from picture to picture, so their heights differ.
            seed = seed * 1664525u + 1013904223u;
            // The top eight bits give 0 to 255.
            int height = int(seed >> 24);
            // A bar fills height + 1 rows and ends just above the baseline, so height 0 still
            // shows one pixel. Bars are one pixel wide in every second column, from 64 to 574.
            for (int y = h - 41 - height; y < h - 40; ++y) p[size_t(y) * w + size_t(64 + 2 * bar)] = 0xFFFF55;
        }
        all.push_back(p);
    }
    return all;
}

void frames(benchmark::State& state, video_kind kind, const std::vector<picture>& pictures) {
    std::string why;
    const video_file_functions* v = video_library(why);
    if (!v) {
        state.SkipWithError(why.c_str());
        return;
    }
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char folder[] = "/tmp/bench-recorder-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no scratch folder");
        return;
    }
    std::string path = std::string(folder) + (kind == video_kind::mp4 ? "/b.mp4" : "/b.mkv");
    video_file* file = v->open(path, kind, false, why);
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t slot = 0;
    for (auto _ : state) {
        // slot counts on without a gap while the pictures repeat: with six of them, slot 7 shows
        // picture 1.
        if (!v->picture(file, pictures[size_t(slot) % pictures.size()].data(), slot, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
        ++slot;
    }
    // Closing lies outside the timed loop, so work put off until then is not in the figure.
    v->close(file, false, why);
    std::remove(path.c_str());
    // rmdir takes only an empty folder, so the file goes first.
    rmdir(folder);
}

void sound(benchmark::State& state) {
    std::string why;
    const video_file_functions* v = video_library(why);
    char folder[] = "/tmp/bench-recorder-XXXXXX";
    if (!v || !mkdtemp(folder)) {
        state.SkipWithError("no recorder");
        return;
    }
    std::string path = std::string(folder) + "/s.mp4";
    video_file* file = v->open(path, video_kind::mp4, false, why);
    if (!file) {
        state.SkipWithError(why.c_str());
        return;
    }
    const double rate = 40064.1026; // the board's actual rate at 40000 Hz
    // 40064.1026 / 60 is 667.7, cut to 667 samples a pass.
    std::vector<float> samples(size_t(rate / 60.0));
    // The phase is kept across passes, so the tone runs on without a jump where one block meets
    // the next.
    double phase = 0.0;
    for (auto _ : state) {
        for (float& s : samples) {
            s = float(0.5 * std::sin(phase));
            phase += 2.0 * M_PI * 1000.0 / rate;
        }
        if (!v->sound(file, rate, samples.data(), int(samples.size()), why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    v->close(file, false, why);
    std::remove(path.c_str());
    rmdir(folder);
}

// The pictures are built before frames starts its loop and are not timed.
void mp4_readout(benchmark::State& state) { frames(state, video_kind::mp4, readouts()); }
void mp4_bars(benchmark::State& state) { frames(state, video_kind::mp4, moving_bars()); }
void mkv_readout(benchmark::State& state) { frames(state, video_kind::mkv, readouts()); }
void mkv_bars(benchmark::State& state) { frames(state, video_kind::mkv, moving_bars()); }
// Process CPU time also counts threads the encoder may start, which the calling thread's own time
// would miss.
BENCHMARK(mp4_readout)->Name("recorder frame .mp4, a readout changing")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(mp4_bars)->Name("recorder frame .mp4, bars all over")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(mkv_readout)->Name("recorder frame .mkv, a readout changing")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(mkv_bars)->Name("recorder frame .mkv, bars all over")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(sound)->Name("recorder sound of a frame, .mp4 (1/60 s at 40064 Hz)")->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
} // namespace
