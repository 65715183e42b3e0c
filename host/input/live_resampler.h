// The live stream's resampler: a device's frames to the board's exact rate, with nothing
// held back. Its filter is minimum phase: causal, so a board sample is made as soon as the
// frame at its own time has come, and with the magnitude of a steep linear-phase low pass
// (flat to 0.913 of the narrower rate's Nyquist rate, 150 dB down from it on), so that a
// steady tone's line and its neighbours are those a linear-phase resampler gives and no
// alias comes through. What it costs is delay of the signal's content instead: its group
// delay, a few board sample periods over most of the band (live_resampler_group_delay).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// One filter from one rate to another.
struct resampler_stage {
    int design = 0;          // the board's filter, or a halving
    double in_rate = 0.0, out_rate = 0.0;
    double step = 0.0;       // input frames per output sample
    double scale = 0.0;      // filter periods (of the narrower rate) per input frame
    size_t taps = 0;         // input frames under the filter
    size_t phases = 0;       // rows of weights per frame
    std::vector<double> weights; // phases + 3 rows of taps weights (live_resampler.cpp)
    std::vector<double> history; // the latest input frames, twice over
    uint64_t fed = 0;        // input frames taken
    uint64_t made = 0;       // output samples given
    double first = 0.0;      // the input position of output sample 0
    std::vector<float> out;  // a halving's output, the next stage's input
};

struct live_resampler {
    std::vector<resampler_stage> stages; // halvings of a fast stream, then to the board's rate
    size_t taps = 0;         // input frames under the filters
    uint64_t made = 0;       // output samples given
};

// Designs the filter (some 60 ms, once per program), so that the first resampler starts at once.
void live_resampler_prepare();
// A resampler from in_rate to out_rate (both > 0) whose first output sample stands at input
// frame 0; then, before any input, `first` puts it at that frame instead (the frames before
// it only fill the filters, taps of them at most).
void live_resampler_start(live_resampler& r, double in_rate, double out_rate);
void live_resampler_place(live_resampler& r, double first);
// Takes n input frames and appends to out every output sample that they complete.
void live_resampler_take(live_resampler& r, const float* in, size_t n, std::vector<float>& out);
// The filter's group delay, in periods of the narrower rate, at a frequency given as a
// fraction of that rate's Nyquist rate; and its gain there.
double live_resampler_group_delay(double fraction);
double live_resampler_gain(double fraction);
// How long a sample is held back from input_rate to rate when frames come in fragments of
// that many: found once by feeding silence, and kept for the rates seen.
int64_t live_resampler_lookahead(double in_rate, size_t fragment, double rate);
